// What each channel kind allows, and the message limits: data, read by the composer and the feed.

import { utf8Length } from '../../core/realtime';

export type MessageKindCap = 'text' | 'photo' | 'video' | 'voice' | 'video_note' | 'audio' | 'document' | 'sticker' | 'template';

export interface Caps {
  kinds: readonly MessageKindCap[];
  edit: boolean;
  delete: boolean;
  reactions: boolean;
  peerRead: boolean;
  /** Reply window in hours after the client's last incoming message. */
  window: number | null;
  humanWindow: number | null;
  maxText: number;
  reply: boolean;
  templates?: boolean;
  /** The text limit counts UTF-8 bytes. */
  bytes?: boolean;
  maxAttachments?: number;
  email?: boolean;
}

const ALL_MEDIA: MessageKindCap[] = ['text', 'photo', 'video', 'voice', 'video_note', 'audio', 'document'];
const row = (kinds: MessageKindCap[], edit: boolean, del: boolean, reactions: boolean, peerRead: boolean,
  window: number | null, humanWindow: number | null, maxText: number, reply: boolean, other: Partial<Caps> = {}): Caps =>
  ({ kinds, edit, delete: del, reactions, peerRead, window, humanWindow, maxText, reply, ...other });

export const CAPS: Readonly<Record<string, Caps>> = {
  tg_user: row(ALL_MEDIA, true, true, true, true, null, null, 4096, true),
  tg_bot: row(ALL_MEDIA, true, true, true, false, null, null, 4096, true),
  tg_business: row(ALL_MEDIA, true, true, false, false, 24, null, 4096, true),
  wa_user: row(['text', 'photo', 'video', 'voice', 'audio', 'document'], true, true, true, true, null, null, 65536, true),
  wa_cloud: row(['text', 'photo', 'video', 'voice', 'audio', 'document', 'sticker', 'template'], false, false, true, true, 24, null, 4096, true,
    { templates: true }),
  fb_page: row(['text', 'photo', 'video', 'audio', 'document'], false, false, true, true, 24, 168, 2000, true),
  ig_business: row(['text', 'photo', 'video', 'audio', 'document'], false, false, true, true, 24, 168, 1000, true, { bytes: true }),
  max_bot: row(['text', 'photo', 'video', 'voice', 'audio', 'document'], true, true, false, false, null, null, 4000, true),
  max_user: row(['text', 'photo', 'document'], true, true, false, true, null, null, 4000, true),
  vk_group: row(['text', 'photo', 'document', 'voice'], true, true, false, true, null, null, 4096, true),
  viber_bot: row(['text'], false, false, false, true, null, null, 7000, false),
  a1_pbx: row([], false, false, false, false, null, null, 0, false),
  telfin_pbx: row([], false, false, false, false, null, null, 0, false),
  web_widget: row(['text', 'photo', 'video', 'audio', 'document'], true, true, false, true, null, null, 4096, false),
  email: row(['text', 'photo', 'document', 'video', 'audio'], false, false, false, false, null, null, 200000, true,
    { maxAttachments: 10, email: true }),
  sandbox: row([...ALL_MEDIA, 'sticker'], true, true, true, true, null, null, 4096, true),
};

/** The capabilities of a channel; none for an unknown one, and then nothing is restricted by them. */
export function capsOf(channel: string | null | undefined): Caps | null {
  return channel && Object.hasOwn(CAPS, channel) ? CAPS[channel]! : null;
}

/** A channel that only carries calls. */
export const isTelephony = (caps: Caps | null) => !!caps && caps.kinds.length === 0;

export const API_MAX_TEXT = 20000;
export const REST_MAX_TEXT = 200000;
export const SCHEDULE_MAX_TEXT = 4096;
export const NOTE_MAX_TEXT = 10000;
export const MAX_UPLOAD = 104857600;
export const MAX_TAGS_PER_CONVERSATION = 20;
export const MAX_TAGS = 500;
export const MAX_TEMPLATES = 1000;
export const MAX_MENTIONS = 20;

export type UploadKind = 'image' | 'video' | 'audio' | 'document';

export function uploadKind(type: string): UploadKind {
  if (type.startsWith('image/') && type !== 'image/svg+xml') return 'image';
  if (type.startsWith('video/')) return 'video';
  if (type.startsWith('audio/')) return 'audio';
  return 'document';
}

export const MESSAGE_KIND_OF_UPLOAD: Readonly<Record<string, string>> = {
  image: 'photo', video: 'video', audio: 'audio', document: 'document', voice: 'voice', video_note: 'video_note',
};

export type Mode = 'message' | 'note';

/** The text's length as the limit counts it: bytes on a byte-counting channel in message mode. */
export function textLength(text: string, mode: Mode, caps: Caps | null): number {
  if (mode === 'message' && caps?.bytes) return utf8Length(text);
  return [...text].length;
}

/** The limit of the field in this mode. */
export function textLimit(mode: Mode, caps: Caps | null): number {
  if (mode === 'note') return NOTE_MAX_TEXT;
  const cap = caps?.email ? REST_MAX_TEXT : API_MAX_TEXT;
  return caps && caps.maxText > 0 ? Math.min(caps.maxText, cap) : cap;
}

/**
 * Milliseconds left of the reply window, null without a window or a known last incoming message;
 * 0 once it has closed.
 */
export function replyWindowLeft(caps: Caps | null, lastIncomingAt: string | null | undefined, now: number): number | null {
  if (!caps || caps.window === null || !lastIncomingAt) return null;
  const at = Date.parse(lastIncomingAt);
  if (Number.isNaN(at)) return null;
  const hours = Math.max(caps.window, caps.humanWindow ?? 0);
  return Math.max(0, at + hours * 3_600_000 - now);
}
