import { afterEach, describe, expect, test, vi } from 'vitest';
import { loadFresh } from '../desktop/fakeNative';
import { createPlatform, type DesktopHttp, type SocketLike } from './platform';

const answer = () => Promise.resolve(new Response('{}'));

function desktop(upload?: DesktopHttp['upload']) {
  const http = {
    fetch: vi.fn(answer),
    createSocket: vi.fn(() => ({}) as SocketLike),
    ...(upload ? { upload } : {}),
  };
  const browserFetch = vi.fn(answer);
  return { http, browserFetch, platform: createPlatform({ desktop: () => true, http: () => http, fetch: browserFetch }) };
}

afterEach(() => {
  delete window.__VELMOR_IPC__;
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('on the desktop', () => {
  test('fetch, upload and sockets go through the desktop transport', async () => {
    const upload = vi.fn(answer);
    const { http, browserFetch, platform } = desktop(upload);
    await platform.platformFetch('https://api.test/x', { method: 'POST' });
    expect(http.fetch).toHaveBeenCalledWith('https://api.test/x', { method: 'POST' });
    const request = { url: 'https://api.test/f', method: 'POST', headers: {}, file: new Blob(['x']) };
    await platform.platformUpload(request);
    expect(upload).toHaveBeenCalledWith(request);
    platform.createSocket('wss://api.test/v1/realtime', ['velmor.v1'], 'https://app.test');
    expect(http.createSocket).toHaveBeenCalledWith('wss://api.test/v1/realtime', ['velmor.v1']);
    expect(browserFetch).not.toHaveBeenCalled();
  });

  test('without a desktop upload a file goes through the desktop fetch, with progress 0 and 1', async () => {
    const { http, platform } = desktop();
    const progress: number[] = [];
    const file = new Blob(['x']);
    await platform.platformUpload({ url: 'u', method: 'PUT', headers: { a: 'b' }, file, onProgress: (f) => progress.push(f) });
    expect(http.fetch).toHaveBeenCalledWith('u', { method: 'PUT', headers: { a: 'b' }, body: file });
    expect(progress).toEqual([0, 1]);
  });

  test('a page that loads the API layer alone sends through the program', async () => {
    const { native, module } = await loadFresh(() => import('./platform'), {
      setup: (n) => (n.server = () => ({ status: 201, body: new TextEncoder().encode('{"ok":true}') })),
    });
    const response = await module.platformFetch('https://api.test/x', { method: 'POST', body: 'hi' });
    expect(response.status).toBe(201);
    expect(await response.json()).toEqual({ ok: true });
    expect(native.argsOf('http_request')[0].request).toMatchObject({ url: 'https://api.test/x', method: 'POST' });
  });
});

describe('in a browser', () => {
  const browser = (XMLHttpRequest?: new () => XMLHttpRequest) => {
    const browserFetch = vi.fn(answer);
    const platform = createPlatform({
      desktop: () => false,
      http: () => { throw new Error('not on the desktop'); },
      fetch: browserFetch,
      ...(XMLHttpRequest ? { XMLHttpRequest } : {}),
    });
    return { platform, browserFetch };
  };

  test('an upload without progress is one fetch; a file record is refused', async () => {
    const { platform, browserFetch } = browser();
    await platform.platformUpload({ url: 'u', method: 'POST', headers: {}, file: new Blob(['x']) });
    expect(browserFetch).toHaveBeenCalledTimes(1);
    await expect(platform.platformUpload({ url: 'u', method: 'POST', headers: {}, file: { uri: 'file:///x' } }))
      .rejects.toThrow('On the web a file is uploaded as a Blob');
  });

  test('an upload with progress reports it through the request object', async () => {
    const sent: unknown[] = [];
    class ProgressRequest {
      upload: { onprogress?: (event: { lengthComputable: boolean; loaded: number; total: number }) => void } = {};
      onload?: () => void;
      status = 201;
      statusText = 'Created';
      response = new TextEncoder().encode('{"id":"f1"}').buffer;
      responseType = '';
      open(method: string, url: string) { sent.push(method, url); }
      setRequestHeader(name: string, value: string) { sent.push(`${name}: ${value}`); }
      getAllResponseHeaders() { return 'content-type: application/json\r\nx-request-id: r1\r\n'; }
      abort() {}
      send(body: Blob) {
        sent.push(body.size);
        this.upload.onprogress?.({ lengthComputable: true, loaded: 2, total: 4 });
        this.onload?.();
      }
    }
    const { platform, browserFetch } = browser(ProgressRequest as unknown as new () => XMLHttpRequest);
    const progress: number[] = [];
    const response = await platform.platformUpload({
      url: 'https://api.test/f', method: 'POST', headers: { 'content-type': 'image/png' }, file: new Blob(['abcd']),
      onProgress: (fraction) => progress.push(fraction),
    });
    expect(sent).toEqual(['POST', 'https://api.test/f', 'content-type: image/png', 4]);
    expect(progress).toEqual([0, 0.5, 1]);
    expect(response.status).toBe(201);
    expect(response.headers.get('x-request-id')).toBe('r1');
    expect(await response.json()).toEqual({ id: 'f1' });
    expect(browserFetch).not.toHaveBeenCalled();
  });
});
