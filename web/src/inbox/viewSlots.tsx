// Places in the conversation view that other parts of the inbox fill: the composer and the way a
// message is drawn. Until they are filled the view shows a plain row and no composer.

import { useSyncExternalStore, type ComponentType } from 'react';
import type { Conversation, Message, Note } from './data/types';
import type { Row } from './rows';

export interface ComposerProps {
  pid: string;
  conv: Conversation;
  /** The account's channel, or null while unknown. */
  channel: string | null;
  /** "Telegram «Shop»": the channel's name up to its first comma and the account title. */
  channelLabel: string;
  /** The newest incoming message's time (ms), or null. */
  lastIncomingAt: number | null;
  /** Called after the member sent a message: a jump ends and the feed goes to its end. */
  onSent(): void;
  /** A website form conversation: the client reads replies only in the website's chat. */
  website: boolean;
  /** The view was opened for a new e-mail letter. */
  newLetter?: boolean;
}

export interface MessageViewProps {
  pid: string;
  cid: string;
  conv: Conversation | null;
  row: Extract<Row, { kind: 'msg' }>;
  me: string | null;
  pending: boolean;
  highlighted: boolean;
  actions: MessageActions;
}

export interface MessageActions {
  react(message: Message, emoji: string | null): void;
  deleteForClient(message: Message): void;
  copy(text: string): void;
  canReact: boolean;
  canDelete: boolean;
}

export interface NotesViewProps {
  row: Extract<Row, { kind: 'notes' }>;
  me: string | null;
  /** The note to highlight, or null. */
  highlight: string | null;
  canDelete: boolean;
  onDelete(note: Note): void;
}

export interface OutViewProps {
  pid: string;
  cid: string;
  row: Extract<Row, { kind: 'out' }>;
}

/** A section of the client panel that another part of the program draws. */
export interface PanelSectionProps {
  pid: string;
  cid: string;
  /** The conversation account's channel, or null while unknown. */
  channel?: string | null;
}

interface Slots {
  composer?: ComponentType<ComposerProps>;
  message?: ComponentType<MessageViewProps>;
  out?: ComponentType<OutViewProps>;
  notes?: ComponentType<NotesViewProps>;
  panelScheduled?: ComponentType<PanelSectionProps>;
  panelReminders?: ComponentType<PanelSectionProps>;
  panelQuality?: ComponentType<PanelSectionProps>;
}

let slots: Slots = {};
const listeners = new Set<() => void>();

export function fillViewSlots(next: Slots): void {
  slots = { ...slots, ...next };
  for (const listener of [...listeners]) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};

export function useViewSlots(): Slots {
  return useSyncExternalStore(subscribe, () => slots);
}
