import { afterEach, describe, expect, test, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

describe('the API module', () => {
  test('runs on the page\'s own session, tokens and signals: in a browser the session is the cookie', async () => {
    const sent: { url: string; authorization: string | null; credentials?: RequestCredentials }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent.push({ url, authorization: new Headers(init.headers).get('authorization'), credentials: init.credentials });
      if (url.endsWith('/v1/auth/token')) return json({ access_token: `t-${JSON.parse(String(init.body)).project_id}`, expires_in: 600 });
      if (url.endsWith('/v1/auth/session')) return json({ user_id: 'u1', level: 'mfa' });
      return json({ id: 'tag9' }, 201);
    });
    const { api, API_BASE, signals, setActiveProject, activeProject } = await import('./index');

    expect(API_BASE).toBe(location.origin);
    expect(await api.identity.session_info()).toEqual({ user_id: 'u1', level: 'mfa' });
    expect(sent[0]).toEqual({ url: `${location.origin}/v1/auth/session`, authorization: null, credentials: 'include' });

    const mutated: unknown[] = [];
    signals.on('project-mutated', (value) => mutated.push(value));
    expect(await api.messaging.create_tag({ project_id: 'p1', body: { name: 'x' } })).toEqual({ id: 'tag9' });
    expect(sent.slice(1)).toEqual([
      { url: `${location.origin}/v1/auth/token`, authorization: null, credentials: 'include' },
      { url: `${location.origin}/v1/projects/p1/tags`, authorization: 'Bearer t-p1', credentials: 'same-origin' },
    ]);
    expect(mutated).toEqual([{ projectId: 'p1' }]);

    setActiveProject('p7');
    expect(activeProject()).toBe('p7');
    await api.gateway.issue_ticket();
    expect(sent.at(-1)!.authorization).toBe('Bearer t-p7');
  });

  test('a step-up demand without a registered dialog reaches the caller unchanged', async () => {
    vi.stubGlobal('fetch', async () =>
      json({ code: 'step_up_required', title: 'Confirm', status: 403 }, 403));
    const { api, VelmorError } = await import('./index');
    const failure = await api.identity.change_password({ body: {} }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(VelmorError);
    expect((failure as { code: string; body: Record<string, unknown> }).code).toBe('step_up_required');
    expect((failure as { body: Record<string, unknown> }).body.handled).toBeUndefined();
  });
});
