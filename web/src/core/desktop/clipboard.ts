// The clipboard: the program's on the desktop, the browser's elsewhere, with the old copy command
// as the last resort for writing.

import { invoke } from '../ipc';
import { isDesktop } from '../platform';

function fallbackCopy(text: string): boolean {
  const focused = document.activeElement;
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  area.style.pointerEvents = 'none';
  document.body.append(area);
  area.focus();
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  area.remove();
  if (focused instanceof HTMLElement) focused.focus();
  return copied;
}

/** Puts `text` on the clipboard; answers whether that worked. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (isDesktop) await invoke('clipboard_write', { text });
    else await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return fallbackCopy(text);
  }
}

/** The clipboard's text; null when it is empty or cannot be read. */
export async function readText(): Promise<string | null> {
  try {
    const text = isDesktop ? await invoke<string>('clipboard_read') : await navigator.clipboard.readText();
    return text || null;
  } catch {
    return null;
  }
}

export interface ClipboardImage {
  name: string;
  type: string;
  size: number;
  uri: string;
  blob: Blob;
}

/** The first image on the clipboard, read through the browser's clipboard on the desktop too. */
export async function readClipboardImage(): Promise<ClipboardImage | null> {
  try {
    for (const item of await navigator.clipboard.read()) {
      const type = item.types.find((t) => t.startsWith('image/'));
      if (!type) continue;
      const blob = await item.getType(type);
      const subtype = type.slice('image/'.length);
      return {
        name: `clipboard.${subtype === 'jpeg' ? 'jpg' : subtype}`,
        type,
        size: blob.size,
        uri: URL.createObjectURL(blob),
        blob,
      };
    }
  } catch {
    // No permission, or no clipboard at all: as if it held no image.
  }
  return null;
}
