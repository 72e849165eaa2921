// The page's key-value stores over the browser's local and session storage. When the storage is
// missing or refuses a write (privacy mode, quota), values live in memory for the page's life.

export type Listener = (value: string | null) => void;

export interface KeyValueStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  keys(prefix?: string): string[];
  subscribe(key: string, handler: Listener): () => void;
}

// `area` is asked every time, so a storage getter that throws counts as no storage. With
// `events`, changes that other tabs make to the same storage reach the subscribers.
export function createKeyValueStore(area: () => Storage | null | undefined, events?: EventTarget): KeyValueStore {
  const memory = new Map<string, string>();
  const subscribers = new Map<string, Set<Listener>>();

  const storage = (): Storage | null => {
    try {
      return area() ?? null;
    } catch {
      return null;
    }
  };
  const drop = (key: string) => {
    try {
      storage()?.removeItem(key);
    } catch {
      // nothing stored can be reached
    }
  };
  const notify = (key: string, value: string | null) => {
    const handlers = subscribers.get(key);
    if (handlers) for (const handler of [...handlers]) handler(value);
  };

  const store: KeyValueStore = {
    get(key) {
      try {
        const stored = storage()?.getItem(key);
        if (stored != null) return stored;
      } catch {
        // unreadable storage has nothing
      }
      return memory.get(key) ?? null;
    },
    set(key, value) {
      let written = false;
      try {
        const s = storage();
        if (s) {
          s.setItem(key, value);
          written = true;
        }
      } catch {
        // quota or privacy mode: memory keeps it
      }
      if (written) {
        memory.delete(key);
      } else {
        memory.set(key, value);
        // An older stored value would otherwise win over the one just set.
        drop(key);
      }
      notify(key, value);
    },
    remove(key) {
      memory.delete(key);
      drop(key);
      notify(key, null);
    },
    keys(prefix) {
      const all = new Set(memory.keys());
      try {
        const s = storage();
        if (s) {
          for (let i = 0; i < s.length; i++) {
            const key = s.key(i);
            if (key !== null) all.add(key);
          }
        }
      } catch {
        // memory keys only
      }
      return [...all].filter((key) => prefix === undefined || key.startsWith(prefix));
    },
    subscribe(key, handler) {
      let handlers = subscribers.get(key);
      if (!handlers) subscribers.set(key, (handlers = new Set()));
      handlers.add(handler);
      return () => {
        handlers.delete(handler);
        if (handlers.size === 0 && subscribers.get(key) === handlers) subscribers.delete(key);
      };
    },
  };

  events?.addEventListener('storage', (event) => {
    const e = event as StorageEvent;
    if (e.storageArea && e.storageArea !== storage()) return;
    if (e.key === null) {
      // The other tab cleared the storage: everyone hears what a read gives now.
      for (const key of [...subscribers.keys()]) notify(key, store.get(key));
    } else {
      notify(e.key, e.newValue);
    }
  });

  return store;
}

const browserWindow = typeof window === 'undefined' ? undefined : window;

export const kv = createKeyValueStore(() => browserWindow?.localStorage, browserWindow);
export const sessionKv = createKeyValueStore(() => browserWindow?.sessionStorage);

// The keys the page stores; every one begins "velmor.".
export const KEYS = {
  locale: 'velmor.locale',
  lastProject: 'velmor.lastProject',
  archivedProjects: 'velmor.archivedProjects',
  navCollapsed: 'velmor.navCollapsed',
  notifySound: 'velmor.notify.sound',
  push: (projectId: string) => `velmor.push.${projectId}`,
  pushAsked: 'velmor.push.asked',
  emojiRecent: 'velmor.emoji.recent',
  emojiTone: 'velmor.emoji.tone',
  installed: 'velmor.installed',
  inboxDraft: (projectId: string, conversationId: string) => `velmor.inbox.draft.${projectId}.${conversationId}`,
  user: 'velmor.user',
  // Secure store: the device session for one API origin, and its sign-out still to be sent.
  session: (apiOrigin: string) => `velmor.session.${apiOrigin.replace(/[^A-Za-z0-9]+/g, '_')}`,
  sessionLogout: (apiOrigin: string) => `${KEYS.session(apiOrigin)}.logout`,
} as const;

export type EmojiTone = 0 | 1 | 2 | 3 | 4 | 5;

// "1" to "5"; anything else is no skin tone.
export function readEmojiTone(raw: string | null): EmojiTone {
  return raw !== null && /^[1-5]$/.test(raw) ? (Number(raw) as EmojiTone) : 0;
}

export interface ArchivedProject {
  id: string;
  delete_at: string;
  [field: string]: unknown;
}

// Records stay listed for seven days after their deletion date.
export const ARCHIVED_KEPT_MS = 604_800_000;

// The archived projects noted on this device. An unreadable value is an empty list; records without
// a text id and a readable deletion date, or deleted more than seven days ago, are left out.
export function readArchivedProjects(raw: string | null, now: number): ArchivedProject[] {
  let value: unknown;
  try {
    value = raw === null ? [] : JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(
    (r): r is ArchivedProject =>
      typeof r === 'object' &&
      r !== null &&
      typeof r.id === 'string' &&
      typeof r.delete_at === 'string' &&
      // A date that does not parse would keep the record for good.
      now - Date.parse(r.delete_at) <= ARCHIVED_KEPT_MS,
  );
}
