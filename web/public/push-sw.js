// Web push for the page in a browser (the desktop program posts its own notifications and never
// registers this worker). Registered under the scope "/push/".
self.addEventListener('install', () => {
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

// A message is JSON {notification_id, kind, title, body, url}; anything else is a body text.
function readPush(data) {
  if (!data) return {};
  const text = data.text();
  try {
    const value = JSON.parse(text);
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // not JSON
  }
  return { body: text };
}

self.addEventListener('push', (event) => {
  const message = readPush(event.data);
  const title = typeof message.title === 'string' && message.title !== '' ? message.title : 'Velmor';
  const id = message.notification_id;
  const options = {
    body: typeof message.body === 'string' ? message.body : undefined,
    icon: '/favicon.svg',
    badge: '/favicon.svg',
    data: { url: typeof message.url === 'string' && message.url !== '' ? message.url : '/', kind: message.kind },
  };
  // A later push with the same id replaces the notification and alerts again.
  if (id !== undefined && id !== null && id !== '') {
    options.tag = String(id);
    options.renotify = true;
  }
  event.waitUntil(self.registration.showNotification(title, options));
});

// Only a page of this origin is ever opened: another origin or an unreadable url goes to "/".
function targetOf(url) {
  const origin = self.location.origin;
  try {
    const target = new URL(url, origin);
    if (target.origin === origin) return target.href;
  } catch {
    // falls through to the start page
  }
  return new URL('/', origin).href;
}

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const data = event.notification.data || {};
  const url = targetOf(typeof data.url === 'string' ? data.url : '/');
  event.waitUntil(
    // The clients listed are this origin's windows, whether this worker controls them or not.
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((windows) => {
      const open = windows[0];
      if (open) {
        open.postMessage({ type: 'velmor:navigate', url });
        return open.focus();
      }
      return self.clients.openWindow(url);
    }),
  );
});
