// Saving a file the page holds to a place the user picks: the program opens a draft next to the
// target, takes the bytes in chunks and only then puts the file in place.

import { invoke } from '../ipc';

/** The size of one `save_write` chunk. */
export const SAVE_CHUNK = 1_048_576;

/** True when saved, false when the user cancelled the dialog. */
export async function saveWithDialog({ name, data }: { name: string; data: Blob }): Promise<boolean> {
  const id = await invoke<number | null>('save_begin', { name });
  if (id === null) return false;
  const headers = { 'x-id': String(id) };
  try {
    for (let offset = 0; offset < data.size; offset += SAVE_CHUNK) {
      const bytes = new Uint8Array(await data.slice(offset, offset + SAVE_CHUNK).arrayBuffer());
      await invoke('save_write', bytes, { headers });
    }
  } catch (error) {
    // Abandon the draft so that the target stays as it was; the write's error is the one to tell.
    await invoke('save_finish', { id, keep: false }).catch(() => {});
    throw error;
  }
  await invoke('save_finish', { id, keep: true });
  return true;
}
