// The pure parts of the list's rows and search hits: the preview line, tag fitting, marked snippets.

import { callPreview, type CallTitleText } from '../calls/titleMessages';
import type { Preview } from './data/stores';
import type { InboxText } from './messages';

const NAMED_KINDS = new Set([
  'photo', 'video', 'voice', 'video_note', 'audio', 'document', 'sticker', 'location', 'contact', 'system', 'template',
  'unsupported', 'call', 'recording',
]);
const TIMED_KINDS = new Set(['voice', 'video_note', 'audio']);

export const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** Minutes and two-digit seconds; "0:00" for nothing usable. */
export function duration(ms: number | null | undefined): string {
  const seconds = typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? Math.round(ms / 1000) : 0;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export interface PreviewLine {
  /** "You:" before an outgoing message (not a call). */
  you: boolean;
  /** An e-mail's subject, drawn bold; null for other channels. */
  subject: string | null;
  text: string;
}

export function kindName(t: InboxText, kind: string): string {
  return NAMED_KINDS.has(kind) ? t.t(`kind.${kind}` as never) : t.t('kind.other');
}

/** `calls` words a call's state (the call catalogue). */
export function previewText(t: InboxText, calls: CallTitleText, preview: Preview): PreviewLine {
  const isCall = preview.kind === 'call' || preview.call !== null;
  const you = preview.direction === 'out' && !isCall;
  const subject = preview.subject !== undefined ? preview.subject ?? t.t('preview.noSubject') : null;
  const body = preview.text === null ? '' : collapse(preview.text);
  let text: string;
  if (preview.deleted && body === '') text = t.t('preview.deleted');
  else if (isCall) text = callPreview(calls, preview.call);
  else if (preview.form) text = t.t('preview.form');
  else if (body !== '') text = body;
  else {
    text = kindName(t, preview.kind);
    if (TIMED_KINDS.has(preview.kind) && preview.durationMs !== null) text += `, ${duration(preview.durationMs)}`;
    else if (preview.kind === 'document' && preview.fileName) text += `, ${preview.fileName}`;
  }
  return { you, subject, text };
}

/** The line as plain text (tooltips, accessible names). */
export function previewString(t: InboxText, line: PreviewLine): string {
  const body = line.subject !== null ? `${line.subject} — ${line.text}` : line.text;
  return line.you ? `${t.t('preview.you')} ${body}` : body;
}

export interface TagFit {
  /** Chips shown whole. */
  shown: number;
  /** One chip shown squeezed (when not even one fits whole). */
  squeezed: boolean;
  /** The "+N" label. */
  plus: boolean;
}

export const SQUEEZE_MIN = 56;

/** How many chips of `widths` fit in `available` px, with the "+N" label when some remain. */
export function fitTags(widths: readonly number[], labelWidth: number, gap: number, available: number, max = 3): TagFit {
  const room = available + 0.25;
  const total = widths.length;
  let used = 0;
  let shown = 0;
  for (let i = 0; i < Math.min(total, max); i += 1) {
    const next = used + (i > 0 ? gap : 0) + widths[i]!;
    const rest = i + 1 < total ? gap + labelWidth : 0;
    if (next + rest > room) break;
    used = next;
    shown = i + 1;
  }
  if (shown > 0 || total === 0) return { shown, squeezed: false, plus: shown < total };
  const beside = total > 1 ? labelWidth + gap : 0;
  if (room - beside >= SQUEEZE_MIN) return { shown: 0, squeezed: true, plus: total > 1 };
  return { shown: 0, squeezed: false, plus: labelWidth <= room };
}

export interface MarkedPart {
  text: string;
  marked: boolean;
}

/**
 * A snippet cut at its marks. Offsets count code points (as the server counts characters), so an
 * emoji before a mark does not shift it.
 */
export function markedParts(text: string, marks: readonly (readonly unknown[])[] | null | undefined): MarkedPart[] {
  const chars = Array.from(text);
  const pairs = (Array.isArray(marks) ? marks : [])
    .filter((pair): pair is [number, number] => Array.isArray(pair) && typeof pair[0] === 'number' && typeof pair[1] === 'number'
      && Number.isFinite(pair[0]) && Number.isFinite(pair[1]) && pair[0] < pair[1])
    .map(([start, end]) => [Math.max(0, Math.floor(start)), Math.min(chars.length, Math.ceil(end))] as const)
    .sort((a, b) => a[0] - b[0]);
  const parts: MarkedPart[] = [];
  const emit = (from: number, to: number, marked: boolean) => {
    if (to <= from) return;
    const piece = chars.slice(from, to).join('').replace(/[ \t\r\n]+/g, ' ');
    if (piece !== '') parts.push({ text: piece, marked });
  };
  let at = 0;
  for (const [start, end] of pairs) {
    const from = Math.max(start, at);
    if (end <= from) continue;
    emit(at, from, false);
    emit(from, end, true);
    at = end;
  }
  emit(at, chars.length, false);
  return parts;
}
