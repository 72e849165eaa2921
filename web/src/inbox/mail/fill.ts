// Putting the cleaned letter into its frame's empty document, kept apart from the frame's component so
// that the letter benchmark runs this very code.

export const LETTER_ID = 'velmor-letter';

/**
 * Parses the cleaned letter once, in the frame's own document, and puts it in whole: nothing is adopted
 * or moved node by node, and the frame lays it out once. As the frame's own document the letter would
 * be parsed in slices with a layout after each, many times slower for a long letter. Returns false
 * when the document has no place for it.
 */
export function fillLetter(doc: Document, html: string): boolean {
  const letter = doc.getElementById(LETTER_ID);
  if (!letter) return false;
  letter.innerHTML = html;
  return true;
}
