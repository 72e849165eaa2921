// Putting the cleaned letter into its frame's empty document, kept apart from the frame's component so
// that the letter benchmark runs this very code.

export const LETTER_ID = 'velmor-letter';

/**
 * Parses the cleaned letter inert (nothing loads or runs in a parsed document) and moves it in whole,
 * so the frame lays it out once: as the frame's own document it would be parsed in slices with a
 * layout after each, many times slower for a long letter. Returns false when the document has no
 * place for it.
 */
export function fillLetter(doc: Document, html: string): boolean {
  const letter = doc.getElementById(LETTER_ID);
  if (!letter) return false;
  const parsed = doc.adoptNode(new DOMParser().parseFromString(html, 'text/html').body);
  const content = doc.createDocumentFragment();
  while (parsed.firstChild) content.appendChild(parsed.firstChild);
  letter.appendChild(content);
  return true;
}
