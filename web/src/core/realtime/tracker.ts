// De-duplication and gap detection of the project's event feed, kept across reconnections.

import { cursorOf, TRACKER_CAPACITY, type RealtimeEvent } from './protocol';

// Their sequence numbers are not the conversation's message order.
const UNCOUNTED = new Set(['automation.run.changed.v1', 'messaging.scheduled.changed.v1']);

export interface Acceptance {
  fresh: boolean;
  /** The conversation whose sequence skipped a number. */
  gap?: string;
}

export class FeedTracker {
  cursor: string | null = null;
  readonly seen = new Set<string>();
  readonly seqs = new Map<string, number>();
  readonly capacity: number;
  // Arrival order in a ring, so that a full tracker forgets its oldest id without moving the rest.
  #ring: string[];
  #head = 0;

  constructor(capacity = TRACKER_CAPACITY) {
    this.capacity = capacity;
    this.#ring = new Array<string>(capacity);
  }

  /** The remembered ids, oldest first. */
  get order(): string[] {
    const size = this.seen.size;
    const start = (this.#head - size + this.capacity) % this.capacity;
    return Array.from({ length: size }, (_, i) => this.#ring[(start + i) % this.capacity]!);
  }

  /** Takes a valid cursor; answers whether it did. */
  take(value: unknown): boolean {
    const cursor = cursorOf(value);
    if (cursor === null) return false;
    this.cursor = cursor;
    return true;
  }

  accept(event: RealtimeEvent): Acceptance {
    this.take(event.cursor);
    if (event.id !== '') {
      if (this.seen.has(event.id)) return { fresh: false };
      if (this.seen.size === this.capacity) this.seen.delete(this.#ring[this.#head]!);
      this.#ring[this.#head] = event.id;
      this.#head = (this.#head + 1) % this.capacity;
      this.seen.add(event.id);
    }
    const { conversation_id: conversation, seq } = event.data;
    if (typeof conversation !== 'string' || typeof seq !== 'number' || UNCOUNTED.has(event.type)) return { fresh: true };
    const known = this.seqs.get(conversation);
    if (known === undefined || seq > known) this.seqs.set(conversation, seq);
    return known !== undefined && seq > known + 1 ? { fresh: true, gap: conversation } : { fresh: true };
  }

  noteSeq(conversationId: string, seq: number): void {
    const known = this.seqs.get(conversationId);
    if (known === undefined || seq > known) this.seqs.set(conversationId, seq);
  }

  resetSeqs(): void {
    this.seqs.clear();
  }

  reset(): void {
    this.cursor = null;
    this.seen.clear();
    this.#head = 0;
    this.resetSeqs();
  }
}
