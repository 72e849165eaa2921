// The amount of a new deal: digits, blanks after the first digit, at most two decimals.

export type DealAmount = { ok: true; amount: string | null } | { ok: false };

const AMOUNT = /^\d[\d ]*(?:[.,]\d{1,2})?$/;

/** The amount as sent (no blanks, "." as separator), null when empty; refused when malformed. */
export function checkDeal(text: string): DealAmount {
  const value = text.trim();
  if (value === '') return { ok: true, amount: null };
  if (!AMOUNT.test(value)) return { ok: false };
  return { ok: true, amount: value.replace(/ /g, '').replace(',', '.') };
}
