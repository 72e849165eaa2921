// What a shown letter must never hold, checked on the parsed document (jsdom, Chromium or the
// program's engine): forbidden elements, event attributes, and addresses of other schemes.
// Self-contained, so that a test can send its source into a page.

export function letterViolations(doc) {
  const FORBIDDEN = ['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'input', 'button', 'select',
    'option', 'textarea', 'svg', 'math', 'noscript', 'template', 'audio', 'video', 'base', 'link', 'title', 'source', 'track',
    'plaintext', 'xmp', 'noembed', 'noframes', 'portal'];
  const BANNED = ['srcset', 'action', 'formaction', 'background', 'ping', 'poster', 'data', 'code', 'codebase', 'xlink:href', 'srcdoc'];
  const HREF = /^(?:https?|mailto):/i;
  const SRC = /^(?:https?:|data:image\/|blob:)/i;
  // The way a URL parser reads an attribute: tabs and line breaks dropped, controls and blanks trimmed.
  const address = (value) => value.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  const found = [];
  const body = doc.body ?? doc.documentElement;
  for (const element of body.querySelectorAll('*')) {
    const name = element.localName;
    if (FORBIDDEN.includes(name) || name === 'style' || name === 'meta') found.push(`<${name}>`);
    for (const attribute of element.attributes) {
      const key = attribute.name.toLowerCase();
      if (key.startsWith('on')) found.push(`<${name} ${key}>`);
      if (BANNED.includes(key)) found.push(`<${name} ${key}>`);
      if (key === 'href' && !HREF.test(address(attribute.value))) found.push(`<${name} href=${attribute.value}>`);
      if (key === 'src' && !SRC.test(address(attribute.value))) found.push(`<${name} src=${attribute.value}>`);
    }
  }
  for (const element of doc.head?.children ?? []) {
    const ours = element.localName === 'style'
      || (element.localName === 'meta' && (element.hasAttribute('charset')
        || ['referrer', 'viewport'].includes(element.getAttribute('name'))
        || (element.getAttribute('http-equiv') ?? '').toLowerCase() === 'content-security-policy'));
    if (!ours) found.push(`head <${element.localName}>`);
  }
  return found;
}

/**
 * In the page: the centre of link `k` (an "a" or an "area") of the letter `id`, in window
 * coordinates after scrolling it into view, with the letter's link count. Self-contained too.
 */
export function letterLinkPoint({ id, k }) {
  const frame = document.querySelector(`[data-message-id="${id}"] iframe.mail-frame`);
  if (!frame) {
    // Say where the feed stood, for the failure to be read.
    const rows = [...document.querySelectorAll('[data-message-id]')];
    let box = rows[0];
    while (box && !(box.scrollHeight > box.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
    const row = document.querySelector(`[data-message-id="${id}"]`);
    throw new Error(`letter ${id} has no frame; its row ${row ? `holds: ${row.textContent.slice(0, 120)}` : 'is not drawn'}; `
      + `the feed at ${box?.scrollTop} of ${box?.scrollHeight}, rows: ${rows.map((r) => r.getAttribute('data-message-id').slice(-4)).join(' ')}`);
  }
  const links = frame.contentDocument.querySelectorAll('a, area');
  const link = links[k];
  if (!link) return { count: links.length };
  let x;
  let y;
  if (link.localName === 'area') {
    const image = frame.contentDocument.querySelector(`img[usemap="#${link.parentElement.getAttribute('name')}"]`);
    image.scrollIntoView({ block: 'center' });
    const [x1, y1, x2, y2] = link.getAttribute('coords').split(',').map(Number);
    const r = image.getBoundingClientRect();
    x = r.x + (x1 + x2) / 2;
    y = r.y + (y1 + y2) / 2;
  } else {
    link.scrollIntoView({ block: 'center' });
    const r = link.getClientRects()[0];
    x = r.x + Math.min(r.width / 2, 20);
    y = r.y + r.height / 2;
  }
  const f = frame.getBoundingClientRect();
  return { x: Math.round(f.x + x), y: Math.round(f.y + y), count: links.length };
}
