// "WhatsApp template": an approved platform template with its parameters, header file and
// buttons, sent as a message of its own (always over HTTP) with a fresh client id.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { api, isApiError } from '../../core/api';
import { messagesFor, useErrorText, useLocale } from '../../core/i18n';
import { useProjectMoving } from '../../core/directory';
import {
  Banner, Button, Dialog, EmptyState, ErrorState, Field, FormGrid, Input, RadioGroup, Select, Spinner, Textarea, toast,
} from '../../kit';
import { pageComposerDeps } from '../composer/Composer';
import { composerMessages } from '../composer/messages';
import { sendMessage } from '../composer/send';
import { useUploads } from '../composer/uploads';
import { inboxKeys } from '../data/keys';
import { upsertMessage } from '../data/messages';
import { reloadScheduled } from './data';
import {
  buildTemplate, checkTemplate, CODE_MAX, defaultTemplate, DOCUMENT_NAME_MAX, emptyTemplateForm, fileHeaderOf, fillButtonsOf, fillTemplate,
  HEADER_MIMES, headerParamOf, paramLabel, TEMPLATE_BUTTON_MAX, TEMPLATE_PARAM_MAX, type TemplateForm, type TemplateUpload, type WaTemplate,
} from './logic';
import { useScheduledText, type ScheduledKey } from './messages';
import './scheduled.css';

export interface WaTemplateDialogProps {
  pid: string;
  cid: string;
  accountId: string;
  open: boolean;
  onClose(): void;
  /** After a message was added to the feed: the view scrolls to its end. */
  onSent?(): void;
}

const keyOf = (t: WaTemplate) => `${t.name}|${t.language}`;

export function WaTemplateDialog({ pid, cid, accountId, open, onClose, onSent }: WaTemplateDialogProps) {
  const t = useScheduledText();
  const [locale] = useLocale();
  const errorText = useErrorText();
  const qc = useQueryClient();
  const moving = useProjectMoving(pid);
  const templates = useQuery({
    queryKey: inboxKeys.waTemplates(pid, accountId),
    queryFn: async () => (await api.channels.list_templates({ project_id: pid, account_id: accountId })) as WaTemplate[],
    enabled: open,
    staleTime: 300_000,
    retry: false,
  });
  const list = useMemo(() => (Array.isArray(templates.data) ? templates.data : []), [templates.data]);
  const [chosenKey, setChosenKey] = useState<string | null>(null);
  const [form, setForm] = useState<TemplateForm>(emptyTemplateForm);
  // Problems show once a send was tried, and follow the fields from then on.
  const [tried, setTried] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const uploads = useUploads(pid);
  const fileInput = useRef<HTMLInputElement>(null);
  const upload = uploads.list[uploads.list.length - 1] ?? null;
  const template = list.find((x) => keyOf(x) === chosenKey) ?? defaultTemplate(list);

  const reset = () => {
    setForm(emptyTemplateForm());
    setTried(false);
    setSendError(null);
    for (const u of uploads.list) uploads.remove(u.key);
  };
  useEffect(() => {
    if (open) return;
    setChosenKey(null);
    reset();
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const unsupported = template?.unsupported ?? [];
  const file = template ? fileHeaderOf(template) : null;
  const headerParam = template ? headerParamOf(template) : null;
  const uploadState: TemplateUpload | null = upload ? { state: upload.state, fileId: upload.fileId, mime: upload.file.type } : null;
  const say = (key: ScheduledKey) => t.t(key, file ? { types: (HEADER_MIMES[file] ?? []).join(', ') } : {});
  const set = (patch: Partial<TemplateForm>) => setForm((f) => ({ ...f, ...patch }));
  const shown: Record<string, string> = tried && template
    ? Object.fromEntries(Object.entries(checkTemplate(template, form, uploadState)).map(([field, key]) => [field, say(key)])) : {};

  const send = async () => {
    if (!template || unsupported.length > 0) return;
    setTried(true);
    setSendError(null);
    if (Object.keys(checkTemplate(template, form, uploadState)).length > 0) return;
    setSending(true);
    try {
      const answer = await sendMessage(pageComposerDeps.send, pid, cid, { clientId: crypto.randomUUID(), template: buildTemplate(template, form, uploadState) });
      if ('held' in answer) {
        reloadScheduled(qc, pid, cid);
        toast.info(t.t('wa.held'));
      } else {
        upsertMessage(qc, pid, cid, answer.message);
        toast.success(t.t('wa.sent'));
        onSent?.();
      }
      onClose();
    } catch (error) {
      const composer = messagesFor(composerMessages, locale);
      const code = isApiError(error) ? error.code : '';
      setSendError(code === 'channel_unavailable' ? `${composer.t('error.channel')} ${composer.t('error.channel.text')}`
        : code === 'quota_exceeded' ? `${composer.t('error.quota')} ${composer.t('error.quota.text')}`
          : code === 'validation_failed' ? t.t('wa.error.invalid')
            : code === 'conflict' ? t.t('wa.error.conflict') : errorText(error));
    } finally {
      setSending(false);
    }
  };

  let content;
  if (templates.isPending && open) content = <div className="sched-center"><Spinner /></div>;
  else if (templates.error) {
    content = isApiError(templates.error, 'conflict')
      ? <EmptyState size="sm" title={t.t('wa.conflict')} />
      : <ErrorState size="sm" title={t.t('wa.loadFailed')} error={templates.error} onRetry={() => void templates.refetch()} />;
  } else if (!template) content = <EmptyState size="sm" title={t.t('wa.none')} />;
  else {
    const values = Object.fromEntries(Object.entries(form.values).map(([k, v]) => [k, v.trim()]));
    const headerPreview = headerParam !== null ? fillTemplate(template.header?.text ?? '', { [headerParam]: form.headerText.trim() }) : template.header?.text ?? '';
    content = (
      <div className="sched-wa">
        <FormGrid>
          <Field label={t.t('wa.picker')}>
            <Select<string>
              value={keyOf(template)}
              onChange={(value) => { setChosenKey(value); reset(); }}
              options={list.map((x) => ({
                value: keyOf(x), label: x.name, hint: [x.language, x.category, (x.unsupported ?? []).length > 0 ? t.t('wa.cantSend') : null].filter(Boolean).join(' · '),
              }))}
            />
          </Field>
          {unsupported.length > 0 && <Banner tone="warning">{t.t('wa.unsupported', { list: unsupported.join(', ') })}</Banner>}
          {sendError && <Banner tone="danger">{sendError}</Banner>}
          {headerParam !== null && (
            <Field label={t.t('wa.headerParam', { name: paramLabel(template, headerParam) })} error={shown.header}
              hint={template.header?.example ? t.t('wa.example', { value: template.header.example }) : undefined}>
              <Input value={form.headerText} maxLength={TEMPLATE_PARAM_MAX} onChangeText={(v) => set({ headerText: v })} invalid={!!shown.header} />
            </Field>
          )}
          {file && (
            <Field label={t.t('wa.headerFile')} hint={t.t(`wa.hint.${file}`)} error={shown.file}>
              <div className="sched-wa-file">
                <RadioGroup<'file' | 'link'> direction="row" value={form.source} onChange={(v) => set({ source: v })} label={t.t('wa.headerFile')}
                  options={[{ value: 'file', label: t.t('wa.ownFile') }, { value: 'link', label: t.t('wa.byLink') }]} />
                {form.source === 'file' ? (
                  <div className="sched-wa-upload">
                    <Button size="sm" variant="secondary" icon="paperclip" onPress={() => fileInput.current?.click()}>{t.t('wa.chooseFile')}</Button>
                    <input ref={fileInput} type="file" hidden accept={(HEADER_MIMES[file] ?? []).join(',') || undefined} data-testid="template-file"
                      onChange={(e) => {
                        const picked = e.target.files?.[0];
                        e.target.value = '';
                        if (!picked) return;
                        for (const u of uploads.list) uploads.remove(u.key);
                        uploads.add([picked]);
                      }} />
                    {upload && (
                      <span className="sched-wa-chip">
                        {(upload.state === 'uploading' || upload.state === 'checking') && <Spinner size={14} />}
                        <span className="sched-wa-name">{upload.name}</span>
                        {upload.state === 'uploading' && <span className="sched-muted">{t.t('wa.file.uploading')}</span>}
                        {upload.state === 'checking' && <span className="sched-muted">{t.t('wa.file.checking')}</span>}
                        {upload.state === 'error' && <span className="sched-failed">{t.t('file.failed')}</span>}
                        <Button size="sm" variant="ghost" onPress={() => uploads.remove(upload.key)}>{t.t('wa.file.remove')}</Button>
                      </span>
                    )}
                  </div>
                ) : (
                  <Input aria-label={t.t('wa.link')} placeholder="https://" value={form.link} onChangeText={(v) => set({ link: v })} invalid={!!shown.file} />
                )}
                {form.source === 'link' && <span className="sched-muted">{t.t('wa.linkHint')}</span>}
              </div>
            </Field>
          )}
          {file === 'document' && (
            <Field label={t.t('wa.docName')} hint={t.t('wa.docNameHint')} optional>
              <Input value={form.fileName} maxLength={DOCUMENT_NAME_MAX} onChangeText={(v) => set({ fileName: v })} />
            </Field>
          )}
          {(template.parameters ?? []).map((name) => (
            <Field key={name} label={t.t('wa.param', { name: paramLabel(template, name) })} error={shown[`param:${name}`]}
              hint={template.examples?.[name] ? t.t('wa.example', { value: template.examples[name]! }) : undefined}>
              <Textarea minRows={1} maxRows={4} value={form.values[name] ?? ''} maxLength={TEMPLATE_PARAM_MAX}
                onChangeText={(v) => set({ values: { ...form.values, [name]: v } })} invalid={!!shown[`param:${name}`]} />
            </Field>
          ))}
          {fillButtonsOf(template).map((b) => {
            const code = b.send_as === 'copy_code';
            const field = `button:${b.index}`;
            return (
              <Field key={b.index} error={shown[field]}
                label={t.t(code ? 'wa.buttonCode' : 'wa.buttonUrl', { name: b.text ?? '' })}
                hint={code ? t.t('wa.buttonCodeHint') : t.t('wa.buttonUrlHint', { url: b.url ?? '' })}>
                <Input value={form.buttons[b.index] ?? ''} maxLength={code ? CODE_MAX : TEMPLATE_BUTTON_MAX} invalid={!!shown[field]}
                  onChangeText={(v) => set({ buttons: { ...form.buttons, [b.index]: v } })} />
              </Field>
            );
          })}
        </FormGrid>
        <section className="sched-wa-preview" aria-label={t.t('wa.preview')}>
          <h3>{t.t('wa.preview')}</h3>
          <div className="sched-wa-bubble">
            {file && <div className="sched-wa-media">{upload?.name || (form.source === 'link' && form.link) || t.t(`wa.hint.${file}`)}</div>}
            {headerPreview && <strong dir="auto">{headerPreview}</strong>}
            <p dir="auto">{template.body ? fillTemplate(template.body, values) : t.t('wa.noBody')}</p>
            {template.footer && <small>{template.footer}</small>}
            {(template.buttons ?? []).length > 0 && (
              <div className="sched-wa-buttons">{(template.buttons ?? []).map((b) => <span key={b.index}>{b.text}</span>)}</div>
            )}
          </div>
        </section>
      </div>
    );
  }

  return (
    <Dialog open={open} onClose={onClose} title={t.t('wa.title')} description={t.t('wa.description')} size="lg" icon="bubble"
      footer={(
        <>
          <Button variant="secondary" onPress={onClose}>{t.t('dialog.cancel')}</Button>
          <Button variant="primary" icon="send" onPress={send} loading={sending}
            disabled={!template || unsupported.length > 0 || moving}>{t.t('wa.send')}</Button>
        </>
      )}>
      {content}
    </Dialog>
  );
}
