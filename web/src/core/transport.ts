// What the API layer and the desktop transport both speak: the shapes of an upload and a socket,
// and the abort error. It sits below both, so that neither has to import the other for it.

export type UploadFile = Blob | { uri: string; type?: string; name?: string };

export interface UploadRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  file: UploadFile;
  signal?: AbortSignal | undefined;
  onProgress?: ((fraction: number) => void) | undefined;
}

/** What the page needs of a WebSocket: the browser's own or the desktop bridge's. */
export interface SocketLike {
  readonly readyState: number;
  readonly protocol: string;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

/** The desktop transport over the program's HTTP exchange proxy and WebSocket bridge. */
export interface DesktopHttp {
  fetch(input: string, init?: RequestInit): Promise<Response>;
  upload?(request: UploadRequest): Promise<Response>;
  createSocket(url: string, protocols?: string[]): SocketLike;
}

/** The signal's reason, or a platform abort error. */
export function abortError(signal?: AbortSignal | null): unknown {
  return signal?.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}
