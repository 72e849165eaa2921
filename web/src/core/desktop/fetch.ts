// The page's fetch and upload inside the desktop program. The page may not open connections
// itself, so every request is an exchange of the program's HTTP proxy: `http_request` carries the
// request and answers the response head, `http_write` streams a request body in, `http_read`
// streams the response body out, `http_abort` cancels.

import { invoke } from '../ipc';
import { abortError, type UploadFile, type UploadRequest } from '../transport';
import { nextId } from './ids';

/** The largest slice of a request body sent in one `http_write`. */
export const WRITE_CHUNK = 524_288;

/** The response head that `http_request` answers. */
export interface Head {
  status: number;
  reason: string;
  headers: [string, string][];
  url: string;
  redirected: boolean;
  readable: boolean;
}

type OutgoingBody = { kind: 'none' } | { kind: 'text'; text: string } | { kind: 'stream'; length: number };

interface Exchange {
  url: string;
  method: string;
  headers: Headers;
  body: string | Blob | null;
  signal?: AbortSignal | null | undefined;
  onProgress?: ((fraction: number) => void) | undefined;
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

function sendAbort(id: number): void {
  invoke('http_abort', { id }).catch(() => {});
}

/** A standard fetch over the program's HTTP exchange proxy. */
export async function desktopFetch(input: string | URL, init: RequestInit = {}): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortError(signal);
  const headers = new Headers(init.headers);
  let body: string | Blob | null = null;
  if (init.body !== undefined && init.body !== null) {
    // A standard response built on the body knows its bytes and its type (with the multipart
    // boundary of form data); texts and Blobs go on as they are.
    const probe = new Response(init.body);
    const type = probe.headers.get('content-type');
    if (type !== null && !headers.has('content-type')) headers.set('content-type', type);
    if (typeof init.body === 'string' || init.body instanceof Blob) body = init.body;
    else if (init.body instanceof URLSearchParams) body = init.body.toString();
    else body = await probe.blob();
  }
  return exchange({
    url: new URL(input, location.href).href,
    method: (init.method ?? 'GET').toUpperCase(),
    headers,
    body: isEmpty(body) ? null : body,
    signal,
  });
}

export type DesktopUploadRequest = Omit<UploadRequest, 'headers'> & { headers?: HeadersInit };

/** An upload of one file whose progress (0 to 1) follows the body as the program takes it. */
export async function desktopUpload({ url, method, file, headers, signal, onProgress }: DesktopUploadRequest): Promise<Response> {
  if (signal?.aborted) throw abortError(signal);
  const blob = await blobOf(file);
  const list = new Headers(headers);
  const type = file instanceof Blob ? file.type : (file.type ?? blob.type);
  if (type && !list.has('content-type')) list.set('content-type', type);
  onProgress?.(0);
  return exchange({ url, method, headers: list, body: blob.size === 0 ? null : blob, signal, onProgress });
}

async function blobOf(file: UploadFile): Promise<Blob> {
  if (file instanceof Blob) return file;
  // A file record names local bytes by URI; the browser's own fetch reads them.
  return (await fetch(file.uri)).blob();
}

function isEmpty(body: string | Blob | null): boolean {
  return body === '' || (body instanceof Blob && body.size === 0);
}

function describe(body: string | Blob | null): OutgoingBody {
  if (body === null) return { kind: 'none' };
  if (typeof body === 'string') return { kind: 'text', text: body };
  return { kind: 'stream', length: body.size };
}

async function exchange({ url, method, headers, body, signal, onProgress }: Exchange): Promise<Response> {
  const id = nextId();
  const blob = body instanceof Blob ? body : null;
  // The program must know the exchange before the first chunk of its body arrives.
  if (blob) await invoke('http_open', { id });

  return new Promise<Response>((resolve, reject) => {
    // Until the head is in, failures reject the call; afterwards they error the body.
    let reader: BodyReader | null = null;
    const fail = (error: unknown) => (reader ? reader.fail(error) : reject(error));

    let armed = false;
    const disarm = () => {
      if (!armed) return;
      armed = false;
      signal?.removeEventListener('abort', onAbort);
    };
    const onAbort = () => {
      disarm();
      sendAbort(id);
      fail(abortError(signal));
    };
    if (signal) {
      armed = true;
      if (signal.aborted) onAbort();
      else signal.addEventListener('abort', onAbort, { once: true });
    }

    const request = { id, url, method, headers: [...headers], body: describe(body) };
    const asked = invoke<Head>('http_request', { request });

    // The body goes in while the request waits for its head: the program answers the head only
    // once the server has it, and a server may want the whole body first. Settles false when the
    // writing failed (the call has failed then).
    const written = blob
      ? writeBody(id, blob, signal, onProgress).then(
        () => true,
        (error: unknown) => {
          disarm();
          sendAbort(id);
          fail(error);
          return false;
        },
      )
      : Promise.resolve(true);

    asked.then(
      async (head) => {
        // The answer to the last write may come after the head: the caller hears the last of the
        // progress before the response.
        if (!(await written) || signal?.aborted) return;
        let response: Response;
        try {
          reader = head.readable ? new BodyReader(id, disarm) : null;
          response = new Response(reader?.stream ?? null, {
            status: head.status,
            statusText: head.reason,
            headers: head.headers,
          });
        } catch (e) {
          // A head the page cannot represent must still settle the call.
          reader = null;
          disarm();
          if (head.readable) sendAbort(id);
          reject(new TypeError(`Failed to fetch: ${text(e)}`));
          return;
        }
        Object.defineProperty(response, 'url', { value: head.url });
        Object.defineProperty(response, 'redirected', { value: head.redirected });
        if (!reader) disarm();
        resolve(response);
      },
      (error) => {
        disarm();
        reject(signal?.aborted ? abortError(signal) : new TypeError(`Failed to fetch: ${text(error)}`));
      },
    );
  });
}

async function writeBody(id: number, blob: Blob, signal: AbortSignal | null | undefined, onProgress?: (fraction: number) => void) {
  const headers = { 'x-id': String(id) };
  for (let offset = 0; offset < blob.size; offset += WRITE_CHUNK) {
    if (signal?.aborted) return;
    const bytes = new Uint8Array(await blob.slice(offset, offset + WRITE_CHUNK).arrayBuffer());
    // False: the program no longer takes this body (cancelled, or the request is gone).
    if (!(await invoke<boolean>('http_write', bytes, { headers }))) return;
    onProgress?.(offset / blob.size);
  }
  if (await invoke<boolean>('http_write', new Uint8Array(0), { headers })) onProgress?.(1);
}

// The response body, pulled from the program only while the page reads. Every `http_read` answer
// ends with a flag byte: 1 when the body is complete.
class BodyReader {
  readonly stream: ReadableStream<Uint8Array>;
  #controller!: ReadableStreamDefaultController<Uint8Array>;
  #done = false;

  constructor(
    private readonly id: number,
    private readonly disarm: () => void,
  ) {
    this.stream = new ReadableStream<Uint8Array>(
      {
        start: (controller) => {
          this.#controller = controller;
        },
        pull: () => this.#pull(),
        cancel: () => {
          if (this.#done) return;
          this.#done = true;
          this.disarm();
          sendAbort(this.id);
        },
      },
      { highWaterMark: 0 },
    );
  }

  fail(error: unknown): void {
    if (this.#done) return;
    this.#done = true;
    this.#controller.error(error);
  }

  async #pull(): Promise<void> {
    // A pull that hands over nothing would leave the reader waiting for good, so read until
    // there is data or the end.
    for (;;) {
      let answer: Uint8Array;
      try {
        answer = new Uint8Array(await invoke<ArrayBuffer>('http_read', { id: this.id }));
      } catch (e) {
        if (this.#done) return;
        this.disarm();
        this.fail(new TypeError(`Failed to read the response: ${text(e)}`));
        return;
      }
      if (this.#done) return;
      const end = answer.length > 0 && answer[answer.length - 1] === 1;
      if (answer.length > 1) this.#controller.enqueue(answer.subarray(0, answer.length - 1));
      if (end) {
        this.#done = true;
        this.disarm();
        this.#controller.close();
        return;
      }
      if (answer.length > 1) return;
    }
  }
}
