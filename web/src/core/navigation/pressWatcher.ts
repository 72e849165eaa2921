// Which control the user pressed last and when: the kit's opening animations start from it.

const PRESSABLE = 'button, a, [role="button"], [role="menuitem"], [role="row"], tr';

export interface Press {
  element: Element;
  at: number;
}

let last: Press | null = null;

export function lastPress(): Press | null {
  return last;
}

function onPointerDown(event: PointerEvent): void {
  const target = event.target instanceof Element ? event.target.closest(PRESSABLE) : null;
  if (target) last = { element: target, at: Date.now() };
}

/** Listens to every pointer-down; answers the remover. */
export function watchPresses(target: EventTarget = document): () => void {
  const listener = onPointerDown as EventListener;
  target.addEventListener('pointerdown', listener, { capture: true, passive: true });
  return () => target.removeEventListener('pointerdown', listener, { capture: true });
}
