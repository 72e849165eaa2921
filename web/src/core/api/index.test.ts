import { afterEach, describe, expect, test, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('the API module', () => {
  test('fails clearly until the session plugs in, then raises its signals on the page\'s bus', async () => {
    const sent: { url: string; authorization: string | null }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent.push({ url, authorization: new Headers(init.headers).get('authorization') });
      return new Response('{"id":"tag9"}', { status: 201, headers: { 'content-type': 'application/json' } });
    });
    const { api, API_BASE, connectSession, signals, setActiveProject, activeProject } = await import('./index');

    expect(API_BASE).toBe(location.origin);
    await expect(api.messaging.list_tags({ project_id: 'p1' })).rejects.toThrow('the project tokens are not available');
    await expect(api.identity.session_info()).rejects.toThrow('the device session is not available');

    connectSession({ tokens: { get: async (p) => `t-${p}`, renew: async () => 'r', reissue: async () => 'r' } });
    const mutated: unknown[] = [];
    signals.on('project-mutated', (value) => mutated.push(value));
    expect(await api.messaging.create_tag({ project_id: 'p1', body: { name: 'x' } })).toEqual({ id: 'tag9' });
    expect(sent).toEqual([{ url: `${location.origin}/v1/projects/p1/tags`, authorization: 'Bearer t-p1' }]);
    expect(mutated).toEqual([{ projectId: 'p1' }]);

    setActiveProject('p7');
    expect(activeProject()).toBe('p7');
    await api.gateway.issue_ticket();
    expect(sent[1]!.authorization).toBe('Bearer t-p7');
  });
});
