// The call card: its state, times, agent and line, the recording, and the outcome to choose once it ended.

import { useQueryClient } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { api, isApiError } from '../../core/api';
import { openCallBack } from '../../calls/callBack';
import { CALL_OUTCOMES, callClock, callEnded, callTitle, callTone, outcomeLabel, useCallText } from '../../calls/messages';
import { useErrorText } from '../../core/i18n';
import { Button, Menu, toast, Tooltip } from '../../kit';
import { inboxKeys } from '../data/keys';
import { patchMessage } from '../data/messages';
import type { Attachment, Message } from '../data/types';
import type { Where } from './attachments';

export interface CallContext {
  member(id: string): string | null;
  canRecordings: boolean;
  /** May choose the outcome: may send, and the project is not moving. */
  canSend: boolean;
}

/** An ended call that is live and has no outcome yet may get one. */
export const outcomeOpen = (m: Message) => callEnded(m.call?.status) && !m.history && !m.deleted && m.call_outcome == null;

export function CallBody({ message, ctx, where, attachments }: {
  message: Message; ctx: CallContext; where: Where; attachments(list: readonly Attachment[], label: string, denied: string): ReactNode;
}) {
  const t = useCallText();
  const qc = useQueryClient();
  const errorText = useErrorText();
  const call = message.call;
  if (!call) return <div className="msg-call-title">{t.t('title.other')}</div>;
  const status = call.status;
  const parts: string[] = [];
  const talk = typeof call.talk_seconds === 'number' ? call.talk_seconds : null;
  const total = typeof call.duration_seconds === 'number' ? call.duration_seconds : null;
  if ((status === 'answered' || status === 'completed') && talk !== null) parts.push(t.t('card.talk', { time: callClock(talk) }));
  if (status === 'completed' && total !== null && total !== talk) parts.push(t.t('card.total', { time: callClock(total) }));
  if (callEnded(status) && status !== 'completed' && total !== null) parts.push(t.t('card.ringing', { time: callClock(total) }));
  if (status === 'answered' || status === 'completed') {
    const member = typeof call.member_id === 'string' ? ctx.member(call.member_id) : null;
    if (member) parts.push(t.t('card.agent', { name: member }));
    else if (typeof call.employee === 'string' && call.employee !== '') parts.push(t.t('card.agent', { name: t.t('card.ext', { ext: call.employee }) }));
  }
  if (typeof call.line === 'string' && call.line !== '') parts.push(t.t('card.line', { line: call.line }));
  const recordings = message.attachments.filter((a) => a.kind === 'recording' || a.kind === 'audio' || a.kind === 'voice');
  const alert = callTone(status) === 'alert' && call.direction === 'in';

  const choose = async (outcome: (typeof CALL_OUTCOMES)[number]) => {
    try {
      const answer = await api.messaging.set_call_outcome({ project_id: where.pid, conversation_id: where.cid, message_id: where.messageId, body: { outcome } });
      const saved = answer && typeof answer === 'object' && 'outcome' in answer ? (answer as { outcome: unknown }).outcome : outcome;
      patchMessage(qc, where.pid, where.cid, where.messageId, (m) => ({ ...m, call_outcome: saved }));
      toast.success(t.t('outcome.saved'));
      if (outcome === 'call_back') {
        openCallBack({ pid: where.pid, cid: where.cid, preset: 'tomorrow', text: t.t('callBack.text'), title: t.t('callBack.title'), lead: t.t('callBack.lead') });
      }
    } catch (error) {
      if (isApiError(error, 'conflict')) {
        toast.info(t.t('outcome.conflict'));
        void qc.invalidateQueries({ queryKey: inboxKeys.messages(where.pid, where.cid) });
      } else toast.error(isApiError(error, 'not_found') ? t.t('outcome.notFound') : errorText(error));
    }
  };

  return (
    <div className={`msg-call${alert ? ' msg-call-alert' : ''}`}>
      <div className="msg-call-title">
        {callTone(status) === 'live' && <span className="msg-live-dot" aria-hidden />}
        {callTitle(t, status, call.direction)}
        {typeof call.request_id === 'string' && (
          <Tooltip content={t.t('card.fromVelmorHint')}><span className="msg-tag" tabIndex={0}>{t.t('card.fromVelmor')}</span></Tooltip>
        )}
      </div>
      {parts.length > 0 && <div className="msg-muted">{parts.join(' · ')}</div>}
      {recordings.length > 0 && (ctx.canRecordings
        ? attachments(recordings, t.t('card.recording'), t.t('card.noRecordings'))
        : <div className="msg-muted">{t.t('card.noRecordings')}</div>)}
      {message.call_outcome != null && <div className="msg-outcome">{t.t('outcome.line', { outcome: outcomeLabel(t, message.call_outcome) })}</div>}
      {message.call_outcome == null && outcomeOpen(message) && ctx.canSend && (
        <Menu label={t.t('outcome.menu')} placement="bottom-start"
          items={CALL_OUTCOMES.map((outcome) => ({ label: outcomeLabel(t, outcome), onSelect: () => void choose(outcome) }))}
          trigger={<Button size="sm" variant="secondary">{t.t('outcome.choose')}</Button>} />
      )}
    </div>
  );
}
