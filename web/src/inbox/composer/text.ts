// Text helpers of the composer: what is typed before the cursor, stop-word fragments, highlights.

export interface Typed {
  /** Where the typed part starts (its "@" or "/"). */
  start: number;
  query: string;
}

/** An "@" at the start or after white space, then up to 30 characters but white space and "@", right before the cursor. */
export function mentionQuery(text: string, cursor: number): Typed | null {
  const before = text.slice(0, cursor);
  const match = /(^|\s)@([^\s@]{0,30})$/u.exec(before);
  if (!match) return null;
  return { start: before.length - match[2]!.length - 1, query: match[2]! };
}

/** A text starting with "/" and up to 40 characters without line break or "/" before the cursor. */
export function slashQuery(text: string, cursor: number): Typed | null {
  const match = /^\/([^\n\r/]{0,40})$/u.exec(text.slice(0, cursor));
  return match ? { start: 0, query: match[1]! } : null;
}

const escape = (value: string) => value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function hasFragment(text: string, fragments: readonly string[]): boolean {
  const lower = text.toLowerCase();
  return fragments.some((fragment) => fragment !== '' && lower.includes(fragment.toLowerCase()));
}

/** Removes every fragment (without case), then tidies the blanks it leaves behind. */
export function removeFragments(text: string, fragments: readonly string[]): string {
  let out = text;
  for (const fragment of fragments) if (fragment !== '') out = out.replace(new RegExp(escape(fragment), 'giu'), '');
  return out
    .replace(/[ \t]{2,}/g, ' ')
    .replace(/[ \t]+([.,:;!?])/g, '$1')
    .replace(/[ \t]+$/gm, '')
    .trim();
}

export interface Segment {
  text: string;
  marked: boolean;
}

/** The text cut into marked and plain parts; longer terms are tried first, without case. */
export function highlight(text: string, terms: readonly string[]): Segment[] {
  const sorted = [...new Set(terms.filter((term) => term !== ''))].sort((a, b) => b.length - a.length);
  if (sorted.length === 0 || text === '') return text === '' ? [] : [{ text, marked: false }];
  const pattern = new RegExp(sorted.map(escape).join('|'), 'giu');
  const parts: Segment[] = [];
  let at = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index! > at) parts.push({ text: text.slice(at, match.index), marked: false });
    parts.push({ text: match[0], marked: true });
    at = match.index! + match[0].length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), marked: false });
  return parts;
}

/** The recorded members whose "@" and label still stand in the text. */
export function mentionsInText(text: string, recorded: Readonly<Record<string, string>>): string[] {
  return Object.entries(recorded).filter(([, label]) => text.includes(`@${label}`)).map(([id]) => id);
}

/** The text with `added` in place of the selection; the cursor after it. */
export function insertAt(text: string, start: number, end: number, added: string): { text: string; cursor: number } {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  return { text: `${text.slice(0, from)}${added}${text.slice(to)}`, cursor: from + added.length };
}
