// The platform's fetch, upload and socket: the desktop transport inside the program, the browser's
// own otherwise.

import { desktopFetch, desktopUpload } from '../desktop/fetch';
import { createDesktopSocket } from '../desktop/socket';
import { isDesktop } from '../platform';
import { abortError, type DesktopHttp, type SocketLike, type UploadRequest } from '../transport';

export type { DesktopHttp, SocketLike, UploadFile, UploadRequest } from '../transport';

export interface PlatformDeps {
  /** Whether the page runs inside the desktop program. */
  desktop(): boolean;
  /** The desktop transport; called only on the desktop. */
  http(): DesktopHttp;
  fetch?: (input: string, init?: RequestInit) => Promise<Response>;
  WebSocket?: new (url: string, protocols?: string[]) => SocketLike;
  XMLHttpRequest?: new () => XMLHttpRequest;
}

export interface Platform {
  platformFetch(url: string, init?: RequestInit): Promise<Response>;
  platformUpload(request: UploadRequest): Promise<Response>;
  createSocket(url: string, protocols: string[], origin?: string): SocketLike;
}

export function createPlatform(deps: PlatformDeps): Platform {
  const browserFetch = deps.fetch ?? ((input: string, init?: RequestInit) => fetch(input, init));

  const platformFetch = async (url: string, init?: RequestInit) =>
    deps.desktop() ? deps.http().fetch(url, init) : browserFetch(url, init);

  return {
    platformFetch,

    async platformUpload(request) {
      if (deps.desktop()) {
        const http = deps.http();
        if (http.upload) return http.upload(request);
      } else if (request.onProgress) {
        const Request = deps.XMLHttpRequest ?? globalThis.XMLHttpRequest;
        if (Request) return uploadWithProgress(Request, request);
      }
      const { url, method, headers, file, signal, onProgress } = request;
      if (!(file instanceof Blob)) throw new Error('On the web a file is uploaded as a Blob');
      onProgress?.(0);
      const response = await platformFetch(url, { method, headers, body: file, ...(signal ? { signal } : {}) });
      onProgress?.(1);
      return response;
    },

    createSocket(url, protocols) {
      if (deps.desktop()) return deps.http().createSocket(url, protocols);
      const Socket = deps.WebSocket ?? (globalThis.WebSocket as unknown as new (url: string, protocols?: string[]) => SocketLike);
      return new Socket(url, protocols);
    },
  };
}

// A plain browser reports upload progress only through its request object.
function uploadWithProgress(Request: new () => XMLHttpRequest, request: UploadRequest): Promise<Response> {
  const { url, method, headers, file, signal, onProgress } = request;
  return new Promise((resolve, reject) => {
    if (!(file instanceof Blob)) {
      reject(new Error('On the web a file is uploaded as a Blob'));
      return;
    }
    if (signal?.aborted) {
      reject(abortError(signal));
      return;
    }
    const xhr = new Request();
    const onAbort = () => xhr.abort();
    const done = () => signal?.removeEventListener('abort', onAbort);
    xhr.open(method, url);
    xhr.responseType = 'arraybuffer';
    for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress?.(event.loaded / event.total);
    };
    xhr.onload = () => {
      done();
      onProgress?.(1);
      const empty = xhr.status === 204 || xhr.status === 205 || xhr.status === 304;
      resolve(new Response(empty ? null : (xhr.response as ArrayBuffer), {
        status: xhr.status,
        statusText: xhr.statusText,
        headers: parseHeaders(xhr.getAllResponseHeaders()),
      }));
    };
    xhr.onerror = () => {
      done();
      reject(new TypeError('Failed to fetch'));
    };
    xhr.onabort = () => {
      done();
      reject(abortError(signal));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    onProgress?.(0);
    xhr.send(file);
  });
}

function parseHeaders(text: string): Headers {
  const headers = new Headers();
  for (const line of text.split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon > 0) headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
  }
  return headers;
}

// The API layer takes the desktop transport from the desktop module itself: a page that loads the
// API alone still sends through the program.
const desktopHttp: DesktopHttp = { fetch: desktopFetch, upload: desktopUpload, createSocket: createDesktopSocket };

const platform = createPlatform({ desktop: () => isDesktop, http: () => desktopHttp });

export const { platformFetch, platformUpload, createSocket } = platform;

/** Extra headers of a realtime ticket request; none are needed here. */
export function ticketHeaders(_origin?: string): Record<string, string> {
  return {};
}
