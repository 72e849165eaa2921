export function letterViolations(doc: Document): string[];
