export function letterViolations(doc: Document): string[];
export function letterLinkPoint(at: { id: string; k: number }): { x?: number; y?: number; count: number };
