// Files attached in the composer: each uploads at once with its own file id, then is asked for
// again while the server checks it (only while the window is visible); removing one aborts it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api, uploadFile, type UploadFile } from '../../core/api';
import { isAppVisible, onAppVisibleChange } from '../../core/desktop';
import { MAX_UPLOAD, uploadKind, type UploadKind } from './caps';
import { uploadErrorOf, type UploadError } from './errors';

export const CHECK_EVERY_MS = 5_000;

export interface Upload {
  key: string;
  fileId: string;
  name: string;
  size: number;
  kind: UploadKind;
  state: 'uploading' | 'checking' | 'ready' | 'error';
  error?: UploadError;
  /** 0..1, in whole percents. */
  progress: number;
  out?: Record<string, unknown>;
  file: File;
}

export interface UploadDeps {
  upload(pid: string, file: UploadFile, options: { kind: string; name: string; fileId: string; signal: AbortSignal; onProgress(fraction: number): void }): Promise<Record<string, unknown>>;
  getFile(pid: string, fileId: string): Promise<Record<string, unknown>>;
  isVisible(): boolean;
  onVisibleChange(handler: (visible: boolean) => void): () => void;
  newId(): string;
}

export const pageUploadDeps: UploadDeps = {
  upload: (pid, file, options) => uploadFile(pid, file, options),
  getFile: (pid, fileId) => api.media.get_file({ project_id: pid, file_id: fileId }),
  isVisible: isAppVisible,
  onVisibleChange: onAppVisibleChange,
  newId: () => crypto.randomUUID(),
};

/** What the server's file record makes of an upload. */
export function stateOfRecord(record: Record<string, unknown>): Pick<Upload, 'state' | 'error'> {
  if (record.state === 'clean' && record.processed !== false) return { state: 'ready' };
  if (record.state === 'infected' || record.state === 'failed' || record.state === 'expired') return { state: 'error', error: record.state };
  return { state: 'checking' };
}

/** A file refused before any request; null when it may go. */
export function refuseLocally(size: number): UploadError | null {
  if (size > MAX_UPLOAD) return 'too_large';
  if (size === 0) return 'invalid';
  return null;
}

export function useUploads(pid: string, deps: UploadDeps = pageUploadDeps) {
  const [list, setList] = useState<Upload[]>([]);
  const aborts = useRef(new Map<string, AbortController>());
  const alive = useRef(true);
  const patch = useCallback((key: string, change: Partial<Upload>) => {
    if (alive.current) setList((all) => all.map((u) => (u.key === key ? { ...u, ...change } : u)));
  }, []);

  const start = useCallback((upload: Upload) => {
    const refused = refuseLocally(upload.size);
    if (refused) {
      patch(upload.key, { state: 'error', error: refused });
      return;
    }
    const abort = new AbortController();
    aborts.current.set(upload.key, abort);
    let shown = 0;
    deps.upload(pid, upload.file, {
      kind: upload.kind, name: upload.name, fileId: upload.fileId, signal: abort.signal,
      onProgress: (fraction) => {
        const whole = Math.floor(fraction * 100) / 100;
        if (whole !== shown) patch(upload.key, { progress: (shown = whole) });
      },
    }).then((record) => {
      aborts.current.delete(upload.key);
      patch(upload.key, { ...stateOfRecord(record), out: record, progress: 1 });
    }, (error: unknown) => {
      aborts.current.delete(upload.key);
      if (!abort.signal.aborted) patch(upload.key, { state: 'error', error: uploadErrorOf(error) });
    });
  }, [deps, pid, patch]);

  const add = useCallback((files: readonly File[]) => {
    const added = files.map((file): Upload => ({
      key: deps.newId(), fileId: deps.newId(), name: file.name || 'file', size: file.size, kind: uploadKind(file.type),
      state: 'uploading', progress: 0, file,
    }));
    setList((all) => [...all, ...added]);
    for (const upload of added) start(upload);
  }, [deps, start]);

  const remove = useCallback((key: string) => {
    aborts.current.get(key)?.abort();
    aborts.current.delete(key);
    setList((all) => all.filter((u) => u.key !== key));
  }, []);

  const retry = useCallback((key: string) => {
    setList((all) => all.map((u) => {
      if (u.key !== key) return u;
      const again: Upload = { ...u, fileId: deps.newId(), state: 'uploading', progress: 0 };
      delete again.error;
      queueMicrotask(() => start(again));
      return again;
    }));
  }, [deps, start]);

  /** Empties the list without aborting: the files are handed to a send. */
  const take = useCallback(() => setList([]), []);
  const restore = useCallback((uploads: readonly Upload[]) => setList((all) => [...uploads, ...all]), []);

  // Files being checked are asked for again every 5 s while the window is visible.
  const checking = list.filter((u) => u.state === 'checking').map((u) => `${u.key}|${u.fileId}`).join(',');
  useEffect(() => {
    if (checking === '') return undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    // A read still on its way when the list changed or the composer went must not start another turn.
    let stopped = false;
    const ask = async () => {
      timer = null;
      for (const pair of checking.split(',')) {
        const [key, fileId] = pair.split('|') as [string, string];
        try {
          const record = await deps.getFile(pid, fileId);
          const next = stateOfRecord(record);
          if (next.state !== 'checking') patch(key, { ...next, out: record });
        } catch {
          // asked again at the next turn
        }
      }
      schedule();
    };
    const schedule = () => {
      if (!stopped && timer === null && deps.isVisible()) timer = setTimeout(() => void ask(), CHECK_EVERY_MS);
    };
    schedule();
    const stop = deps.onVisibleChange((visible) => {
      if (visible) schedule();
      else if (timer !== null) {
        clearTimeout(timer);
        timer = null;
      }
    });
    return () => {
      stopped = true;
      stop();
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
  }, [checking, deps, pid, patch]);

  useEffect(() => {
    alive.current = true;
    const current = aborts.current;
    return () => {
      alive.current = false;
      for (const abort of current.values()) abort.abort();
      current.clear();
    };
  }, []);

  return { list, add, remove, retry, take, restore };
}
