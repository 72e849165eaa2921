// File uploads with progress: the same paths as the table's upload operations, sent through the
// pipeline with the platform upload in place of the platform fetch.

import { newKey } from './helpers';
import { PROJECT_HEADER, type ApiFetch } from './pipeline';
import { platformUpload as defaultUpload, type UploadFile, type UploadRequest } from './platform';
import { responseError } from './problems';

export interface UploadOptions {
  signal?: AbortSignal;
  onProgress?: (fraction: number) => void;
}

export interface FileUploadOptions extends UploadOptions {
  kind: string;
  name?: string;
  fileId?: string;
}

export function createUploads(apiFetch: ApiFetch, baseUrl: string,
  upload: (request: UploadRequest) => Promise<Response> = defaultUpload) {
  async function send(projectId: string, method: string, url: string, file: UploadFile, options: UploadOptions) {
    const type = file.type || 'application/octet-stream';
    const response = await apiFetch(url, {
      method,
      headers: {
        accept: 'application/json',
        'content-type': type,
        'idempotency-key': newKey(),
        [PROJECT_HEADER]: projectId,
      },
      ...(options.signal ? { signal: options.signal } : {}),
      transport: (target, init) => upload({
        url: target,
        method: init.method ?? method,
        headers: Object.fromEntries(new Headers(init.headers)),
        file,
        signal: init.signal ?? undefined,
        onProgress: options.onProgress,
      }),
    });
    if (!response.ok) throw await responseError(response);
    return response.json();
  }

  const projectPath = (projectId: string) => `${baseUrl}/v1/projects/${encodeURIComponent(projectId)}`;

  return {
    uploadFile(projectId: string, file: UploadFile, options: FileUploadOptions) {
      const query = new URLSearchParams({ kind: options.kind });
      if (options.name) query.set('name', options.name);
      query.set('file_id', options.fileId ?? newKey());
      return send(projectId, 'POST', `${projectPath(projectId)}/files?${query}`, file, options);
    },
    uploadMyPhoto(projectId: string, file: UploadFile, options: UploadOptions = {}) {
      return send(projectId, 'PUT', `${projectPath(projectId)}/files/photos/me`, file, options);
    },
  };
}
