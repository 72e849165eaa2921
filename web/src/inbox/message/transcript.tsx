// The transcript of a voice message, a video note or a call, and asking for one.

import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { api, isApiError, newKey } from '../../core/api';
import { useErrorText } from '../../core/i18n';
import { Button, toast, Tooltip } from '../../kit';
import { useSpeech } from '../data/hooks';
import { inboxKeys } from '../data/keys';
import { patchMessage } from '../data/messages';
import type { Message } from '../data/types';
import type { Where } from './attachments';
import { transcriptError, useMessageText, type MessageKey } from './messages';
import { SafeText } from './SafeText';

const UNAVAILABLE: Record<string, MessageKey> = {
  not_configured: 'speech.not_configured', connection_disabled: 'speech.connection_disabled', engine_off: 'speech.engine_off',
};

/** Why transcription cannot be asked for, or null when it can. */
export function speechUnavailable(settings: Record<string, unknown> | undefined): MessageKey | null {
  const reason = settings?.unavailable_reason;
  if (typeof reason !== 'string' || reason === '') return null;
  return UNAVAILABLE[reason] ?? 'speech.other';
}

/** The state an answer of `transcribe_message` leaves in the cached message. */
export function transcribedState(answer: unknown, hasTranscript: boolean): 'pending' | 'failed' | 'done' {
  const state = answer && typeof answer === 'object' ? (answer as { state?: unknown }).state : undefined;
  if (state === 'failed') return 'failed';
  return state === 'done' && hasTranscript ? 'done' : 'pending';
}

function TranscribeButton({ where, message }: { where: Where; message: Message }) {
  const t = useMessageText();
  const qc = useQueryClient();
  const errorText = useErrorText();
  const speech = useSpeech(where.pid);
  const [busy, setBusy] = useState(false);
  const settings = speech.data as Record<string, unknown> | undefined;
  if (!settings || settings.mode === 'off') return null;
  const unavailable = speechUnavailable(settings);
  const transcribe = async () => {
    setBusy(true);
    try {
      const answer = await api.messaging.transcribe_message({ project_id: where.pid, conversation_id: where.cid, message_id: where.messageId },
        { idempotencyKey: newKey() });
      const cached = qc.getQueryData(inboxKeys.messages(where.pid, where.cid)) !== undefined;
      let hasTranscript = false;
      patchMessage(qc, where.pid, where.cid, where.messageId, (m) => {
        hasTranscript = !!m.transcript;
        return { ...m, transcript_state: transcribedState(answer, hasTranscript), transcript_error: null };
      });
      // Done but the transcript is not here yet: the feed is read again.
      if (cached && !hasTranscript && (answer as { state?: unknown })?.state === 'done') {
        void qc.invalidateQueries({ queryKey: inboxKeys.messages(where.pid, where.cid) });
      }
    } catch (error) {
      if (isApiError(error, 'transcription_off')) {
        toast.error(t.t('transcribe.off'));
        void qc.invalidateQueries({ queryKey: inboxKeys.speech(where.pid) });
      } else if (isApiError(error, 'voice_not_ready')) toast.error(t.t('transcribe.notReady'));
      else toast.error(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  const label = t.t(message.transcript_state === 'failed' ? 'transcribe.retry' : 'transcribe');
  const button = <Button size="sm" variant="ghost" disabled={!!unavailable} loading={busy} onPress={() => void transcribe()}>{label}</Button>;
  return unavailable ? <Tooltip content={t.t(unavailable)}><span tabIndex={0}>{button}</span></Tooltip> : button;
}

export function TranscriptPart({ message, where }: { message: Message; where: Where }) {
  const t = useMessageText();
  const [shown, setShown] = useState(true);
  if (message.deleted && !message.transcript) return null;
  if (message.transcript) {
    return (
      <div className="msg-transcript">
        <button type="button" className="msg-link-button" aria-expanded={shown} onClick={() => setShown(!shown)}>
          {t.t(shown ? 'transcript.hide' : 'transcript.show')}
        </button>
        {shown && <div className="msg-transcript-box"><strong>{t.t('transcript')}</strong><div><SafeText text={message.transcript} /></div></div>}
      </div>
    );
  }
  if (message.transcript_state === 'pending') return <div className="msg-transcript msg-muted">{t.t('transcript.pending')}</div>;
  return (
    <div className="msg-transcript msg-muted">
      {message.transcript_state === 'failed' && <span>{t.t('transcript.failed', { reason: transcriptError(t, message.transcript_error) })}</span>}
      <TranscribeButton where={where} message={message} />
    </div>
  );
}
