// How the inbox model's events leave it: one push function, later the gateway's, with the
// delivery modes a test asks for (dropped to make a gap, sent twice, held back behind later
// events, or sent again later under a new id).

export interface InboxEvent {
  id: string;
  cursor: string;
  time: string;
  type: string;
  data: Record<string, unknown>;
}

export type Frame =
  | { kind: 'event'; projectId: string; event: InboxEvent }
  | { kind: 'typing'; projectId: string; data: Record<string, unknown> };

export type Delivery = 'normal' | 'gap' | 'duplicate' | 'hold' | 'replay';

export const DELIVERIES: readonly Delivery[] = ['normal', 'gap', 'duplicate', 'hold', 'replay'];

type Push = (frame: Frame) => void;

let push: Push = () => {};

/** Points the model's events at a sender (the gateway's push); answers the previous one. */
export function setInboxPush(next: Push): Push {
  const previous = push;
  push = next;
  return previous;
}

const held: Frame[] = [];
const replays: Frame[] = [];
let replayNo = 0;

/** Sends one frame as asked. Held frames go out after the next normally delivered frame. */
export function deliver(frame: Frame, mode: Delivery = 'normal'): void {
  if (frame.kind === 'typing') {
    push(frame);
    return;
  }
  switch (mode) {
    case 'gap':
      return;
    case 'hold':
      held.push(frame);
      return;
    case 'duplicate':
      push(frame);
      push(frame);
      break;
    case 'replay':
      push(frame);
      replays.push(frame);
      break;
    default:
      push(frame);
  }
  release();
}

/** Sends what was held back, then what waits to be replayed, each replay under a new id. */
export function release(options: { replays?: boolean } = {}): void {
  for (const frame of held.splice(0)) push(frame);
  if (options.replays) {
    for (const frame of replays.splice(0)) {
      if (frame.kind !== 'event') continue;
      replayNo += 1;
      push({ ...frame, event: { ...frame.event, id: `${frame.event.id}.r${replayNo}` } });
    }
  }
}

export function resetDelivery(): void {
  held.length = 0;
  replays.length = 0;
}
