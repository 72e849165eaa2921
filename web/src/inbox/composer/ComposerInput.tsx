// The composer's text field: its label and placeholder by mode, its growth, its keys (send, line
// breaks, the list under it, Escape) and pasted files.

import type { KeyboardEvent, Ref } from 'react';
import { Textarea } from '../../kit';
import type { Mode } from './caps';
import { useComposerText } from './messages';

const LINE_PX = 22;

/** One line up to the larger of 3 lines and the lines that fit in 40 % of the window. */
function maxRows(): number {
  return Math.max(3, Math.floor((window.innerHeight * 0.4) / LINE_PX));
}

/** The list open under the field (mentions or quick replies): the field's keys move in it. */
export interface FieldListKeys {
  /** The list's element id. */
  id: string;
  /** How many options it shows. */
  count: number;
  /** The option pointed at, within the options. */
  index: number;
  move(step: 1 | -1): void;
  pick(index: number): void;
  close(): void;
}

export interface ComposerInputProps {
  ref?: Ref<HTMLTextAreaElement>;
  mode: Mode;
  /** An e-mail conversation: its own placeholder, and Enter breaks the line in message mode. */
  email: boolean;
  value: string;
  invalid: boolean;
  onChangeText(next: string): void;
  onCursor(cursor: number): void;
  /** The list under the field, while it is open. */
  list: FieldListKeys | null;
  /** Escape outside the list: true when it cancelled something. */
  onEscape(): boolean;
  onSend(): void;
  /** Files pasted into the field; absent while attaching is not allowed. */
  onPasteFiles?: ((files: File[]) => void) | undefined;
}

export function ComposerInput({ ref, mode, email, value, invalid, onChangeText, onCursor, list, onEscape, onSend, onPasteFiles }: ComposerInputProps) {
  const t = useComposerText();

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Keys that belong to an input method's composition are not ours.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (list) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        list.move(event.key === 'ArrowDown' ? 1 : -1);
        return;
      }
      if ((event.key === 'Enter' || event.key === 'Tab') && list.count > 0) {
        event.preventDefault();
        list.pick(list.index);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        list.close();
        return;
      }
    }
    if (event.key === 'Escape') {
      if (onEscape()) event.preventDefault();
      return;
    }
    if (event.key !== 'Enter') return;
    if (email && mode === 'message') {
      if (event.ctrlKey || event.metaKey) {
        event.preventDefault();
        onSend();
      }
      return;
    }
    if (!event.shiftKey) {
      event.preventDefault();
      onSend();
    }
  };

  return (
    <Textarea
      ref={ref}
      aria-label={t.t('field.label')}
      placeholder={t.t(mode === 'note' ? 'field.note' : email ? 'field.email' : 'field.message')}
      minRows={1}
      maxRows={maxRows()}
      value={value}
      invalid={invalid}
      onChangeText={onChangeText}
      onSelect={(e) => onCursor(e.currentTarget.selectionStart)}
      onKeyDown={onKeyDown}
      onPaste={(e) => {
        const files = [...e.clipboardData.files];
        if (files.length > 0 && onPasteFiles) {
          e.preventDefault();
          onPasteFiles(files);
        }
      }}
      aria-expanded={list !== null}
      aria-controls={list ? list.id : undefined}
      aria-activedescendant={list && list.count > 0 ? `${list.id}-${list.index}` : undefined}
    />
  );
}
