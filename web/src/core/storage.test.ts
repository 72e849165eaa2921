import { createKeyValueStore, KEYS, kv, readArchivedProjects, readEmojiTone, sessionKv } from './storage';

// A storage whose writes can be refused key by key, as a full quota refuses them.
function refusingStorage(refused: Set<string>): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => {
      if (refused.has(k)) throw new DOMException('full', 'QuotaExceededError');
      data.set(k, v);
    },
    removeItem: (k) => void data.delete(k),
    clear: () => data.clear(),
  };
}

function otherTab(target: EventTarget, init: StorageEventInit) {
  target.dispatchEvent(new StorageEvent('storage', init));
}

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('a store without browser storage', () => {
  test('keeps values in memory when the storage getter throws', () => {
    const store = createKeyValueStore(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const seen: (string | null)[] = [];
    store.subscribe('velmor.locale', (v) => seen.push(v));

    store.set('velmor.locale', 'en');
    store.set('velmor.lastProject', '7');
    expect(store.get('velmor.locale')).toBe('en');
    expect(store.keys()).toEqual(['velmor.locale', 'velmor.lastProject']);
    expect(store.keys('velmor.last')).toEqual(['velmor.lastProject']);

    store.remove('velmor.locale');
    expect(store.get('velmor.locale')).toBeNull();
    expect(seen).toEqual(['en', null]);
  });

  test('a refused write is not shadowed by the value stored before it', () => {
    const refused = new Set<string>();
    const storage = refusingStorage(refused);
    const store = createKeyValueStore(() => storage);
    store.set('velmor.emoji.recent', '["👍"]');
    refused.add('velmor.emoji.recent');
    store.set('velmor.emoji.recent', '["🔥","👍"]');
    expect(store.get('velmor.emoji.recent')).toBe('["🔥","👍"]');
    // Written again once there is room: storage holds it, and memory lets go of it.
    refused.clear();
    store.set('velmor.emoji.recent', '["🎉"]');
    expect(storage.getItem('velmor.emoji.recent')).toBe('["🎉"]');
    expect(store.keys()).toEqual(['velmor.emoji.recent']);
  });
});

describe('keys', () => {
  test('lists memory keys, then stored ones, once each', () => {
    const refused = new Set(['velmor.b']);
    const storage = refusingStorage(refused);
    storage.setItem('velmor.a', '1');
    storage.setItem('other', '1');
    const store = createKeyValueStore(() => storage);
    store.set('velmor.b', '2');
    store.set('velmor.a', '3');
    expect(store.keys()).toEqual(['velmor.b', 'velmor.a', 'other']);
    expect(store.keys('velmor.')).toEqual(['velmor.b', 'velmor.a']);
  });
});

describe('subscribers', () => {
  test('remove calls them with null even for a key that never existed', () => {
    const seen: (string | null)[] = [];
    const stop = kv.subscribe('velmor.navCollapsed', (v) => seen.push(v));
    kv.remove('velmor.navCollapsed');
    kv.set('velmor.navCollapsed', '1');
    stop();
    kv.set('velmor.navCollapsed', '0');
    expect(seen).toEqual([null, '1']);
  });

  test("another tab's write reaches kv subscribers of that key only", () => {
    const locale: (string | null)[] = [];
    const other: (string | null)[] = [];
    const stops = [kv.subscribe('velmor.locale', (v) => locale.push(v)), kv.subscribe('velmor.x', (v) => other.push(v))];
    localStorage.setItem('velmor.locale', 'ru');
    otherTab(window, { key: 'velmor.locale', oldValue: null, newValue: 'ru', storageArea: localStorage });
    // Session storage is another area: its events are not kv's.
    otherTab(window, { key: 'velmor.locale', newValue: 'en', storageArea: sessionStorage });
    stops.forEach((stop) => stop());
    expect(locale).toEqual(['ru']);
    expect(other).toEqual([]);
  });

  test("another tab's clear calls every subscribed key with what get reads now", () => {
    // "velmor.kept" lives in this tab's memory (its write was refused); "velmor.gone" only in storage.
    const refused = new Set(['velmor.kept']);
    const storage = refusingStorage(refused);
    const tabs = new EventTarget();
    const store = createKeyValueStore(() => storage, tabs);
    store.set('velmor.kept', 'mine');
    storage.setItem('velmor.gone', 'theirs');
    const seen: [string, string | null][] = [];
    store.subscribe('velmor.kept', (v) => seen.push(['velmor.kept', v]));
    store.subscribe('velmor.gone', (v) => seen.push(['velmor.gone', v]));

    storage.clear();
    otherTab(tabs, { key: null });
    expect(seen).toEqual([
      ['velmor.kept', 'mine'],
      ['velmor.gone', null],
    ]);
  });

  test('sessionKv does not listen to other tabs', () => {
    const seen: (string | null)[] = [];
    const stop = sessionKv.subscribe('velmor.user', (v) => seen.push(v));
    otherTab(window, { key: 'velmor.user', newValue: 'x', storageArea: sessionStorage });
    otherTab(window, { key: null, storageArea: sessionStorage });
    stop();
    expect(seen).toEqual([]);
  });
});

describe('stored values', () => {
  test.each([
    ['1', 1],
    ['5', 5],
    ['0', 0],
    ['7', 0],
    ['x', 0],
    [' 3', 0],
    ['3.0', 0],
    [null, 0],
  ])('emoji tone %j reads as %i', (raw, tone) => {
    expect(readEmojiTone(raw)).toBe(tone);
  });

  test('archived projects keep readable records until seven days after deletion', () => {
    const now = Date.parse('2026-03-10T12:00:00Z');
    const raw = JSON.stringify([
      { id: 'p1', name: 'Kept', delete_at: '2026-04-01T00:00:00Z' },
      { id: 'p2', delete_at: '2026-03-03T12:00:00Z' }, // exactly seven days ago: still listed
      { id: 'p3', delete_at: '2026-03-03T11:59:59Z' }, // older: dropped
      { id: 'p4' },
      { id: 'p4b', delete_at: 'soon' },
      { id: 'p5', delete_at: 1773100800000 },
      { id: 6, delete_at: '2026-04-01T00:00:00Z' },
      null,
      'p7',
    ]);
    expect(readArchivedProjects(raw, now).map((r) => r.id)).toEqual(['p1', 'p2']);
    expect(readArchivedProjects(raw, now)[0]).toEqual({ id: 'p1', name: 'Kept', delete_at: '2026-04-01T00:00:00Z' });
  });

  test.each([null, 'not json', '{"id":"p1","delete_at":"2026-04-01"}', '"[]"'])(
    'an unreadable archive %j is an empty list',
    (raw) => {
      expect(readArchivedProjects(raw, 0)).toEqual([]);
    },
  );

  test('the session key is derived from the API origin', () => {
    expect(KEYS.session('https://localhost:47443')).toBe('velmor.session.https_localhost_47443');
    expect(KEYS.sessionLogout('https://api.velmor.app')).toBe('velmor.session.https_api_velmor_app.logout');
    expect(KEYS.inboxDraft('12', '34')).toBe('velmor.inbox.draft.12.34');
  });
});
