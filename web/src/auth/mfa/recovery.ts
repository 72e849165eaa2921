// Recovery codes: ten characters of an alphabet without look-alikes, shown as two groups of five.

export const CODE_ALPHABET_RE = /^[A-HJ-NP-Z2-9]{10}$/;

/** White space and dashes out, upper case: what the server checks. */
export function cleanRecovery(text: string): string {
  return text.replace(/[\s-]+/g, '').toUpperCase();
}

/** A ten-character code as "XXXXX-XXXXX"; other lengths as they are, cleaned. */
export function formatRecovery(text: string): string {
  const code = cleanRecovery(text);
  return code.length === 10 ? `${code.slice(0, 5)}-${code.slice(5)}` : code;
}

/** The local date as year-month-day. */
export function isoDay(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The text of the codes file: head, date, the codes, the note, each on its own line. */
export function codesFile(codes: readonly string[], date: Date, head: string, note: string): string {
  return [head, isoDay(date), '', ...codes.map(formatRecovery), '', note, ''].join('\n');
}
