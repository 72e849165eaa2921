// Moments of opening a conversation as performance marks, so that a benchmark can tell where the
// time goes (each mark replaces the previous one of its name, so nothing piles up).

export type Moment = 'inbox:view' | 'inbox:page' | 'inbox:rows';

export function markMoment(name: Moment): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  performance.clearMarks(name);
  performance.mark(name);
}
