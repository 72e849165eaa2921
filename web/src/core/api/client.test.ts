import { describe, expect, test, vi } from 'vitest';
import { VelmorClient, type ClientOptions } from './client';
import { VelmorError } from './error';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
}

function clientAnswering(answer: () => Response, options: Partial<ClientOptions> = {}) {
  const sent: Sent[] = [];
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    sent.push({
      url,
      method: init!.method!,
      headers: init!.headers as Record<string, string>,
      body: init!.body,
    });
    return answer();
  });
  const client = new VelmorClient({ baseUrl: 'https://api.test/', token: 'tok', fetch, ...options });
  return { client, sent, fetch };
}

const ok = (body: unknown = {}) => () => new Response(JSON.stringify(body), { status: 200 });

describe('one call', () => {
  test('builds the URL from the path template and the query', async () => {
    const { client, sent } = clientAnswering(ok());
    await client.messaging.list_messages({
      project_id: 'a/b?c', conversation_id: 0, before: null, before_id: false, after_seq: 0, limit: undefined,
    });
    await client.tenancy.member_profiles({ project_id: 'p', user_id: ['u1', 'u 2'] });
    await client.tenancy.member_profiles({ project_id: 'p', user_id: [] });
    expect(sent.map((s) => s.url)).toEqual([
      'https://api.test/v1/projects/a%2Fb%3Fc/conversations/0/messages?before_id=false&after_seq=0',
      'https://api.test/v1/projects/p/members/profiles?user_id=u1&user_id=u+2',
      'https://api.test/v1/projects/p/members/profiles',
    ]);
  });

  test('fails before sending when a path parameter is missing', async () => {
    const { client, fetch } = clientAnswering(ok());
    for (const value of [null, undefined]) {
      await expect(client.crm.get_contact({ project_id: 'p', contact_id: value })).rejects
        .toThrow(new Error('missing path parameter contact_id'));
    }
    expect(fetch).not.toHaveBeenCalled();
  });

  test('sets the headers: token, accept, the call\'s own, then the idempotency key', async () => {
    const { client, sent } = clientAnswering(ok(), { token: async () => 'late' });
    await client.crm.create_contact({ project_id: 'p', body: { name: 'Ann' } });
    await client.crm.create_contact({ project_id: 'p' }, {
      idempotencyKey: 'key-1',
      headers: { Accept: 'text/plain', authorization: 'Bearer other', 'idempotency-key': 'loses' },
    });
    expect(sent[0]!.headers).toEqual({
      authorization: 'Bearer late', accept: 'application/json', 'content-type': 'application/json',
    });
    expect(sent[0]!.body).toBe('{"name":"Ann"}');
    // Without a body: neither a body nor a content type.
    expect(sent[1]!.headers).toEqual({ authorization: 'Bearer other', accept: 'text/plain', 'idempotency-key': 'key-1' });
    expect(sent[1]!.body).toBeUndefined();
  });

  test('sends a raw body unchanged and passes the signal on', async () => {
    const { client, fetch } = clientAnswering(ok());
    const file = new Blob(['bytes']);
    const signal = new AbortController().signal;
    await client.media.put_my_photo({ project_id: 'p', body: file }, { signal });
    const init = fetch.mock.calls[0]![1]!;
    expect(init.body).toBe(file);
    expect(init.signal).toBe(signal);
    expect((init.headers as Record<string, string>)['content-type']).toBe('application/octet-stream');
  });

  test('answers text, parsed JSON or nothing', async () => {
    const message = { project_id: 'p', conversation_id: 'c', message_id: 'm' };
    const cases: [string, Response, (client: VelmorClient) => Promise<unknown>, unknown][] = [
      ['text', new Response('<p>letter</p>'), (c) => c.messaging.message_html(message), '<p>letter</p>'],
      ['text, 204', new Response(null, { status: 204 }),
        (c) => c.campaigns.export_recipients({ project_id: 'p', campaign_id: 'c' }), ''],
      ['JSON, 204', new Response(null, { status: 204 }), (c) => c.tenancy.leave_project({ project_id: 'p' }), undefined],
      ['JSON', new Response('{"a":[1]}'), (c) => c.tenancy.my_projects(), { a: [1] }],
    ];
    for (const [label, response, call, expected] of cases) {
      expect(await call(clientAnswering(() => response).client), label).toEqual(expected);
    }
    const { client } = clientAnswering(() => new Response('not json', { status: 200 }));
    await expect(client.tenancy.my_projects()).rejects.toBeInstanceOf(SyntaxError);
  });

  test('throws a VelmorError for a failed answer, the text operations too', async () => {
    const problem = { code: 'not_found', title: 'No letter', detail: 'gone', request_id: 'r1', errors: [] };
    const { client } = clientAnswering(() => new Response(JSON.stringify(problem), { status: 404 }));
    const error = await client.messaging.message_html({ project_id: 'p', conversation_id: 'c', message_id: 'm' })
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(VelmorError);
    expect(error).toMatchObject({
      name: 'VelmorError', message: 'No letter: gone', status: 404, code: 'not_found', title: 'No letter',
      detail: 'gone', requestId: 'r1', body: problem,
    });

    const bare = clientAnswering(() => new Response('', { status: 500, statusText: 'Server Error' })).client;
    const fallback = await bare.tenancy.my_projects().catch((e: unknown) => e);
    expect(fallback).toMatchObject({ code: 'error', title: 'Server Error', message: 'Server Error', body: undefined });
  });
});

describe('the client', () => {
  test('holds one transport shared by twenty services, each a class of its own', async () => {
    const { client, sent } = clientAnswering(ok());
    const services = Object.keys(client).filter((key) => key !== 'transport');
    expect(services).toHaveLength(20);
    for (const property of services) {
      expect((client as unknown as Record<string, { transport: unknown }>)[property]!.transport).toBe(client.transport);
    }
    expect(client.audit.constructor.name).toBe('AuditApi');
    expect(client.transport.options.baseUrl).toBe('https://api.test/');
    await client.gateway.request('POST', '/v1/custom/{id}', { id: 7 }, {});
    expect(sent[0]).toMatchObject({ url: 'https://api.test/v1/custom/7', method: 'POST' });
  });
});
