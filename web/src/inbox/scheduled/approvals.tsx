// Held messages: the row with its source, deadline and decision actions, the approve (with edits)
// and reject dialogs, and the strip above the composer.

import { useEffect, useState, type ReactNode } from 'react';
import { pluralCategory, useErrorText, useFormat, useLocale } from '../../core/i18n';
import { usePermissions } from '../../core/permissions';
import { Banner, Button, Dialog, Field, FormGrid, Icon, Input, Textarea, toast } from '../../kit';
import { scheduledApi, useKeyName, useMemberName, useReload, useScheduledList } from './data';
import { decideRefusal, type DecideOutcome } from './errors';
import {
  approvalBody, approvalSource, deadlineOf, decisionText, earliestTime, REASON_MAX, sameDay, scheduledReason, shownText, soonestFirst,
  type ScheduledRecord,
} from './logic';
import { useScheduledText, type ScheduledKey } from './messages';
import { Strip } from './Strip';
import './scheduled.css';

function useNow(every = 30_000): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), every);
    return () => clearInterval(timer);
  }, [every]);
  return now;
}

function useDeadline() {
  const t = useScheduledText();
  const format = useFormat();
  const now = useNow();
  return (expiresAt: string | null | undefined, column = false) => deadlineOf(t.t, expiresAt, now, (at) => ({
    today: sameDay(at, now, format.timeZone), time: format.time(at), full: format.dateTime(at),
  }), column);
}

/** The decision of a decided held message, for the project's page. */
export function useDecisionText(pid: string): (record: ScheduledRecord) => string {
  const t = useScheduledText();
  const format = useFormat();
  const name = useMemberName(pid);
  return (record) => decisionText(t.t, record, name, (at) => format.dateTime(at));
}

/** The decision calls, with their refusals told and the lists reloaded where they must be. */
function useDecide(pid: string, record: ScheduledRecord) {
  const t = useScheduledText();
  const errorText = useErrorText();
  const reload = useReload(pid);
  const ids = { pid, cid: record.conversation_id, id: record.id };
  /** True when the dialog may close; else the refusal that keeps it open. */
  const run = async (call: () => Promise<string>): Promise<true | DecideOutcome> => {
    try {
      toast.success(await call());
      reload(record.conversation_id);
      return true;
    } catch (error) {
      const shown = decideRefusal(t, error, errorText);
      if (shown.closes) {
        toast.info(shown.text);
        reload(record.conversation_id);
        return true;
      }
      return shown;
    }
  };
  const approve = (body: Record<string, unknown>) => run(async () => {
    const answer = await scheduledApi.approve(ids, body);
    return answer?.state === 'failed' ? t.t('approve.failed', { reason: scheduledReason(t.t, answer.reason) }) : t.t('approve.done');
  });
  const reject = (reason: string) => run(async () => {
    await scheduledApi.reject(ids, reason);
    return t.t('reject.done');
  });
  return { approve, reject };
}

export interface ApprovalItemProps {
  pid: string;
  record: ScheduledRecord;
  /** On the project's page: the conversation cell, and the decision in place of the deadline once decided. */
  conversation?: ReactNode;
  openLink?: ReactNode;
}

export function ApprovalItem({ pid, record, conversation, openLink }: ApprovalItemProps) {
  const t = useScheduledText();
  const format = useFormat();
  const keyName = useKeyName(pid);
  const wide = conversation !== undefined;
  const deadline = useDeadline()(record.expires_at, wide);
  const decision = useDecisionText(pid);
  const canApprove = usePermissions().has('chats.messages.approve');
  const { approve } = useDecide(pid, record);
  const [dialog, setDialog] = useState<'approve' | 'reject' | null>(null);
  const [approving, setApproving] = useState(false);
  const source = approvalSource(t.t, record, keyName);
  const waiting = record.state === 'awaiting_approval';

  const approveAsIs = async () => {
    setApproving(true);
    const result = await approve({});
    setApproving(false);
    if (result !== true) toast.error(result.text);
  };

  const deadlineView = deadline && (
    <span className={deadline.soon ? 'sched-deadline sched-soon' : 'sched-deadline'}>{deadline.text}</span>
  );
  const text = (
    <div className="sched-text">
      <div className="sched-source"><Icon name={source.icon} size={14} /><span>{source.text}</span>{!wide && deadlineView}</div>
      {record.email?.subject && <p className="sched-subject">{t.t('approvals.subject', { subject: record.email.subject })}</p>}
      <p className="sched-clamp4" dir="auto">{shownText(t.t, record)}</p>
    </div>
  );
  const actions = (
    <div className="sched-actions">
      {waiting && canApprove && (
        <>
          <Button size="sm" variant="ghost" onPress={() => setDialog('reject')}>{t.t('approvals.reject')}</Button>
          <Button size="sm" variant="ghost" icon="edit" title={t.t('approvals.editHint')} onPress={() => setDialog('approve')}>{t.t('approvals.edit')}</Button>
          <Button size="sm" variant="primary" icon="check" onPress={approveAsIs} loading={approving}>{t.t('approvals.approve')}</Button>
        </>
      )}
      {waiting && !canApprove && <span className="sched-muted">{t.t('approvals.noRight')}</span>}
      {openLink}
    </div>
  );
  return (
    <div className={wide ? 'sched-item sched-wide sched-approval' : 'sched-item sched-approval'} role="listitem" data-scheduled-id={record.id}>
      {wide && <time className="sched-when" dateTime={record.send_at}>{format.dateTime(record.send_at)}</time>}
      {text}
      {wide && <div className="sched-conv">{conversation}</div>}
      {wide && <div className="sched-decision">{waiting ? deadlineView : <span className="sched-pre">{decision(record)}</span>}</div>}
      {actions}
      <ApproveDialog pid={pid} record={record} open={dialog === 'approve'} onClose={() => setDialog(null)} sourceText={source.text} />
      <RejectDialog pid={pid} record={record} open={dialog === 'reject'} onClose={() => setDialog(null)} />
    </div>
  );
}

interface DecideDialogProps {
  pid: string;
  record: ScheduledRecord;
  open: boolean;
  onClose(): void;
}

export function ApproveDialog({ pid, record, open, onClose, sourceText }: DecideDialogProps & { sourceText: string }) {
  const t = useScheduledText();
  const { approve } = useDecide(pid, record);
  const [text, setText] = useState('');
  const [subject, setSubject] = useState('');
  const [cc, setCc] = useState('');
  const [problems, setProblems] = useState<{ text?: string; subject?: string; cc?: string }>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setText(record.text ?? '');
    setSubject(record.email?.subject ?? '');
    setCc((record.email?.cc ?? []).map((c) => c.address).join(', '));
    setProblems({});
    setFormError(null);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const submit = async () => {
    const built = approvalBody(record, { text, subject, cc });
    if ('problems' in built) {
      const p = built.problems;
      setProblems({
        ...(p.text ? { text: t.t(p.text) } : {}),
        ...(p.subject ? { subject: t.t(p.subject) } : {}),
        ...(p.cc ? { cc: t.t(p.cc.key, p.cc.address ? { address: p.cc.address } : {}) } : {}),
      });
      return;
    }
    setProblems({});
    setFormError(null);
    setBusy(true);
    const result = await approve(built.body);
    setBusy(false);
    if (result === true) {
      onClose();
      return;
    }
    setFormError(result.text);
    // A stop word inside the text marks the text itself.
    if (result.fragments?.some((f) => text.toLowerCase().includes(f.toLowerCase()))) setProblems({ text: t.t('approve.stopWordsField') });
  };

  return (
    <Dialog open={open} onClose={onClose} title={t.t('approve.title')} description={t.t('approve.description', { source: sourceText })} icon="check"
      footer={(
        <>
          <Button variant="secondary" onPress={onClose}>{t.t('dialog.cancel')}</Button>
          <Button variant="primary" onPress={submit} loading={busy}>{t.t('approve.submit')}</Button>
        </>
      )}>
      <FormGrid>
        {formError && <Banner tone="danger">{formError}</Banner>}
        {record.template ? (
          <Banner tone="info">{t.t('approve.template', { name: record.template.name ?? '—' })}</Banner>
        ) : (
          <Field label={t.t('approve.text')} hint={t.t('approve.textHint')} error={problems.text} required>
            <Textarea value={text} onChangeText={setText} minRows={4} maxRows={10} invalid={!!problems.text} />
          </Field>
        )}
        {record.email && (
          <>
            <Field label={t.t('approve.subject')} error={problems.subject}>
              <Input value={subject} onChangeText={setSubject} invalid={!!problems.subject} />
            </Field>
            <Field label={t.t('approve.cc')} hint={t.t('approve.ccHint')} error={problems.cc}>
              <Input value={cc} onChangeText={setCc} invalid={!!problems.cc} />
            </Field>
          </>
        )}
      </FormGrid>
    </Dialog>
  );
}

export function RejectDialog({ pid, record, open, onClose }: DecideDialogProps) {
  const t = useScheduledText();
  const { reject } = useDecide(pid, record);
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<ScheduledKey | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    setReason('');
    setProblem(null);
    setFormError(null);
  }, [open]);

  const submit = async () => {
    const trimmed = reason.trim();
    if (trimmed === '') return setProblem('reject.required');
    if ([...trimmed].length > REASON_MAX) return setProblem('reject.long');
    setProblem(null);
    setBusy(true);
    const result = await reject(trimmed);
    setBusy(false);
    if (result === true) onClose();
    else setFormError(result.text);
  };

  return (
    <Dialog open={open} onClose={onClose} title={t.t('reject.title')} description={t.t('reject.description')} tone="danger" size="sm"
      footer={(
        <>
          <Button variant="secondary" onPress={onClose}>{t.t('dialog.cancel')}</Button>
          <Button variant="danger" onPress={submit} loading={busy}>{t.t('reject.submit')}</Button>
        </>
      )}>
      <FormGrid>
        {formError && <Banner tone="danger">{formError}</Banner>}
        <Field label={t.t('reject.reason')} hint={t.t('reject.hint')} error={problem ? t.t(problem) : undefined} required
          aside={<span className={[...reason].length > REASON_MAX ? 'sched-counter sched-over' : 'sched-counter'}>{[...reason].length}/{REASON_MAX}</span>}>
          <Textarea value={reason} onChangeText={setReason} minRows={3} maxRows={6} invalid={!!problem} />
        </Field>
      </FormGrid>
    </Dialog>
  );
}

/** "{n} message awaits approval" in the locale's plural form. */
export function approvalsCount(t: ReturnType<typeof useScheduledText>, locale: 'ru' | 'en', n: number): string {
  const category = pluralCategory(locale, n);
  return t.t(category === 'one' ? 'approvals.one' : category === 'few' ? 'approvals.few' : 'approvals.many', { n });
}

export function ApprovalStrip({ pid, cid }: { pid: string; cid: string }) {
  const t = useScheduledText();
  const [locale] = useLocale();
  const list = useScheduledList(pid, cid, 'awaiting_approval');
  const deadlineOfRecord = useDeadline();
  const rows = soonestFirst(list.data ?? []);
  if (rows.length === 0) return null;
  const earliest = earliestTime(rows.map((r) => r.expires_at));
  const deadline = deadlineOfRecord(earliest);
  return (
    <Strip title={approvalsCount(t, locale, rows.length)} icon="flag" tone="approval" initiallyOpen
      aside={deadline && <span className={deadline.soon ? 'sched-deadline sched-soon' : 'sched-deadline'}>{deadline.text}</span>}
      labels={{ show: t.t('approvals.show'), hide: t.t('approvals.hide') }}>
      {rows.map((record) => <ApprovalItem key={record.id} pid={pid} record={record} />)}
    </Strip>
  );
}
