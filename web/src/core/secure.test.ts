import { BRIDGE_KEY } from './platform';

const invoke = vi.fn();
vi.mock('./ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

// The flags are read once per load of the modules: each test loads them afresh.
beforeEach(() => {
  vi.resetModules();
});

afterEach(() => {
  invoke.mockReset();
  delete (window as unknown as Record<string, unknown>)[BRIDGE_KEY];
});

test('on the desktop each call is its keychain command', async () => {
  (window as unknown as Record<string, unknown>)[BRIDGE_KEY] = {};
  const { secure } = await import('./secure');
  const key = 'velmor.session.https_localhost_47443';

  invoke.mockResolvedValueOnce(null);
  await expect(secure.get(key)).resolves.toBeNull();
  invoke.mockResolvedValueOnce('{"token":"т"}');
  await expect(secure.get(key)).resolves.toBe('{"token":"т"}');
  invoke.mockResolvedValueOnce(null);
  await expect(secure.set(key, '{"token":"т"}')).resolves.toBeUndefined();
  invoke.mockResolvedValueOnce(null);
  await expect(secure.remove(key)).resolves.toBeUndefined();
  expect(invoke.mock.calls).toEqual([
    ['secure_get', { key }],
    ['secure_get', { key }],
    ['secure_set', { key, value: '{"token":"т"}' }],
    ['secure_remove', { key }],
  ]);

  // The program's error text is the rejection.
  invoke.mockRejectedValueOnce('the keychain is locked and was not unlocked');
  await expect(secure.get(key)).rejects.toBe('the keychain is locked and was not unlocked');
});

test('in a browser nothing is kept and storing fails', async () => {
  const { secure } = await import('./secure');
  await expect(secure.get('velmor.session.x')).resolves.toBeNull();
  await expect(secure.remove('velmor.session.x')).resolves.toBeUndefined();
  await expect(secure.set('velmor.session.x', 'v')).rejects.toThrow(
    'The browser session lives in a cookie: secure storage is not available',
  );
  expect(invoke).not.toHaveBeenCalled();
});
