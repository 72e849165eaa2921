// The client panel: the contact card and what is known around the conversation. Beside the view on
// wide windows, else in a sheet. Revealed contact details live only in the contact block's state.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { api, isApiError, newKey } from '../../core/api';
import { useErrorText, useFormat } from '../../core/i18n';
import { usePermissions } from '../../core/permissions';
import { useSession } from '../../core/session';
import { useAction } from '../../core/query';
import {
  Avatar, Badge, Button, ConfirmDialog, CopyButton, Dialog, Field, FormGrid, Input, Link, Select, Sheet, Spinner, Switch, toast, useChannelLabel,
} from '../../kit';
import type { Conversation } from '../data/types';
import { useConversationList } from '../data/hooks';
import { useInboxLookup } from '../lookup';
import { useInboxText } from '../messages';
import { useViewSlots } from '../viewSlots';
import { checkDeal } from './deal';
import { useMailText, type MailText } from './messages';
import { PanelNotes, Referrals, Section } from './PanelSections';
import './panel.css';

export const PANEL_WIDE = '(min-width: 1280px)';
export const SHEET_WIDTH = 440;

/** Whether the window is wide enough for the panel beside the view. */
export function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => typeof matchMedia === 'function' && matchMedia(PANEL_WIDE).matches);
  useEffect(() => {
    if (typeof matchMedia !== 'function') return undefined;
    const query = matchMedia(PANEL_WIDE);
    const change = () => setWide(query.matches);
    change();
    query.addEventListener('change', change);
    return () => query.removeEventListener('change', change);
  }, []);
  return wide;
}

interface Identity { id: string; channel: string; username: string | null; has_username: boolean; display_name: string | null }
interface ContactCard {
  id: string; name: string | null; merged_into: string | null; identities: Identity[]; has_phone: boolean; has_email: boolean;
  external_id: string | null; fields: Record<string, unknown>; campaigns_opt_out: boolean;
}

const contactKey = (pid: string, id: string) => ['p', pid, 'crm', 'contact', id];

function useContact(pid: string, id: string | null) {
  return useQuery({
    queryKey: contactKey(pid, id ?? ''),
    queryFn: () => api.crm.get_contact({ project_id: pid, contact_id: id }) as Promise<ContactCard>,
    staleTime: 60_000,
    enabled: !!id,
  });
}

function handleOf(t: MailText, identity: Identity): string {
  if (!identity.has_username || !identity.username) return t.t('panel.usernameHidden');
  if (identity.username.startsWith('+')) return identity.display_name || identity.username;
  // An e-mail address is its own handle: "@" before it would misread as part of the address.
  return identity.username.includes('@') ? identity.username : `@${identity.username}`;
}

const fieldText = (value: unknown) => (Array.isArray(value) ? value.map(String).join(', ') : value === null || value === undefined ? '' : String(value));

/** Phone and e-mail: masked until revealed; the answer is kept here and nowhere else. */
function Reveal({ pid, contact }: { pid: string; contact: ContactCard }) {
  const t = useMailText();
  const [shown, setShown] = useState<{ phone: string | null; email: string | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canReveal = usePermissions().has('crm.contacts.view_pii');
  const errorText = useErrorText();
  if (!contact.has_phone && !contact.has_email) return null;
  const reveal = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await api.crm.reveal_contact({ project_id: pid, contact_id: contact.id }, { idempotencyKey: newKey() }) as { phone?: string | null; email?: string | null };
      setShown({ phone: answer.phone ?? null, email: answer.email ?? null });
    } catch (failure) {
      setError(isApiError(failure, 'rate_limited') ? t.t('panel.rate_limited')
        : isApiError(failure, 'dependency_unavailable') ? t.t('panel.dependency_unavailable') : errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const rows: [string, string][] = [];
  if (contact.has_phone) rows.push([t.t('panel.phone'), shown ? shown.phone || t.t('panel.none') : '+• ••• •••-••-••']);
  if (contact.has_email) rows.push([t.t('panel.email'), shown ? shown.email || t.t('panel.none') : '•••@•••']);
  return (
    <div className="panel-reveal">
      <dl className="panel-pairs">
        {rows.map(([label, value]) => <div key={label}><dt>{label}</dt><dd className={shown ? undefined : 'panel-masked'}>{value}</dd></div>)}
      </dl>
      {shown ? (
        <Button size="sm" variant="secondary" onPress={() => setShown(null)}>{t.t('panel.hide')}</Button>
      ) : canReveal && (
        <div className="panel-reveal-ask">
          <Button size="sm" variant="secondary" icon="eye" loading={busy} onPress={reveal}>
            {t.t(contact.has_email ? 'panel.showBoth' : 'panel.showPhone')}
          </Button>
          <span className="panel-muted">{t.t('panel.audit')}</span>
        </div>
      )}
      {error && <div className="panel-error" role="alert">{error}</div>}
    </div>
  );
}

function Contact({ pid, conv, channel }: { pid: string; conv: Conversation; channel: string | null }) {
  const t = useMailText();
  const perms = usePermissions();
  const qc = useQueryClient();
  const channelName = useChannelLabel();
  const first = useContact(pid, conv.contact_id);
  const survivorId = first.data?.merged_into ?? null;
  const survivor = useContact(pid, survivorId);
  const fields = useQuery({
    queryKey: ['p', pid, 'crm', 'fields', 'contact'],
    queryFn: () => api.crm.list_fields({ project_id: pid, entity: 'contact' }) as Promise<{ fields: { key: string; title: string }[] }>,
    staleTime: 300_000,
    retry: false,
  });
  const optOut = useAction((value: boolean, { idempotencyKey }) =>
    api.crm.update_contact({ project_id: pid, contact_id: contact!.id, body: { campaigns_opt_out: value } }, { idempotencyKey }), {
    successToast: (_, value) => t.t(value ? 'panel.optOutOn' : 'panel.optOutOff'),
    onSuccess: () => void qc.invalidateQueries({ queryKey: ['p', pid, 'crm'] }),
  });
  const contact = survivorId ? survivor.data : first.data;
  if (first.isPending || (survivorId && survivor.isPending)) return <Section><Spinner /></Section>;
  if (!contact) return null;
  const name = contact.name || conv.title || t.t('panel.client');
  const titles = new Map((fields.data?.fields ?? []).map((f) => [f.key, f.title]));
  const filled = Object.entries(contact.fields ?? {}).filter(([, value]) => fieldText(value).trim() !== '');
  return (
    <Section>
      <div className="panel-who">
        <Avatar name={name} size={48} />
        <div className="panel-who-text">
          <strong className="panel-name">{name}</strong>
          {contact.identities.length > 1 && <Badge tone="neutral">{t.t('panel.merged')}</Badge>}
          <Link to={`/projects/${encodeURIComponent(pid)}/contacts/${encodeURIComponent(contact.id)}`}>{t.t('panel.open')}</Link>
        </div>
      </div>
      {contact.identities.length > 0 && (
        <>
          <h4 className="panel-subtitle">{t.t('panel.channels')}</h4>
          <ul className="panel-list">
            {contact.identities.map((identity) => (
              <li key={identity.id}>
                <span className="panel-muted">{channelName(identity.channel)}</span> {handleOf(t, identity)}
                {identity.channel === channel && <span className="panel-muted"> · {t.t('panel.thisConversation')}</span>}
              </li>
            ))}
          </ul>
        </>
      )}
      <Reveal key={contact.id} pid={pid} contact={contact} />
      {perms.has('crm.contacts.manage') ? (
        <Switch checked={contact.campaigns_opt_out} label={t.t('panel.optOut')} disabled={optOut.isPending} onChange={(value) => optOut.mutate(value)} />
      ) : contact.campaigns_opt_out && <Badge tone="amber">{t.t('panel.optedOut')}</Badge>}
      {contact.external_id && (
        <div className="panel-line"><span className="panel-muted">{t.t('panel.externalId')}</span> {contact.external_id}
          <CopyButton value={contact.external_id} iconOnly label={t.t('panel.externalId')} /></div>
      )}
      {filled.length > 0 && (
        <>
          <h4 className="panel-subtitle">{t.t('panel.fields')}</h4>
          <dl className="panel-pairs">
            {filled.map(([key, value]) => <div key={key}><dt>{titles.get(key) ?? key}</dt><dd>{fieldText(value)}</dd></div>)}
          </dl>
        </>
      )}
    </Section>
  );
}

interface Stage { id: string; name: string; type: string; position: number }
interface Pipeline { id: string; name: string; archived: boolean; stages: Stage[] }
interface Deal { id: string; title: string; pipeline_id: string; stage_id: string; amount: string | null; currency: string }

function DealSteps({ pipeline, stageId }: { pipeline: Pipeline | undefined; stageId: string }) {
  if (!pipeline) return null;
  const steps = [...pipeline.stages].sort((a, b) => a.position - b.position).filter((s) => s.type === 'open' || s.id === stageId);
  const at = steps.findIndex((s) => s.id === stageId);
  return (
    <ol className="panel-steps">
      {steps.map((stage, i) => (
        <li key={stage.id} className={i < at ? 'panel-step-done' : i === at ? 'panel-step-now' : undefined} title={stage.name}
          aria-current={i === at ? 'step' : undefined}><span className="kit-visually-hidden">{stage.name}</span></li>
      ))}
    </ol>
  );
}

function NewDeal({ pid, cid, pipelines, onClose }: { pid: string; cid: string; pipelines: Pipeline[]; onClose(): void }) {
  const t = useMailText();
  const open = pipelines.filter((p) => !p.archived);
  const [title, setTitle] = useState('');
  const [pipeline, setPipeline] = useState(open[0]?.id ?? null);
  const [amount, setAmount] = useState('');
  const [tried, setTried] = useState(false);
  const create = useAction((body: Record<string, unknown>, { idempotencyKey }) => api.crm.create_deal({ project_id: pid, body }, { idempotencyKey }), {
    successToast: t.t('deals.created'),
    invalidate: [['p', pid, 'crm', 'deals']],
    onSuccess: onClose,
  });
  const trimmed = title.trim();
  const titleError = trimmed === '' ? t.t('deals.nameMissing') : trimmed.length > 200 ? t.t('deals.nameLong') : null;
  const parsed = checkDeal(amount);
  const submit = () => {
    setTried(true);
    if (titleError || !parsed.ok || !pipeline) return;
    create.mutate({ title: trimmed, pipeline_id: pipeline, conversation_id: cid, amount: parsed.amount });
  };
  return (
    <Dialog open onClose={onClose} title={t.t('deals.new')} description={t.t('deals.dialogHint')}
      footer={<><Button variant="secondary" onPress={onClose}>{t.t('common.cancel')}</Button><Button loading={create.isPending} onPress={submit}>{t.t('deals.create')}</Button></>}>
      <FormGrid>
        <Field label={t.t('deals.name')} required error={tried ? titleError : null}><Input value={title} maxLength={220} onChangeText={setTitle} /></Field>
        <Field label={t.t('deals.pipeline')}>
          <Select value={pipeline} onChange={setPipeline} options={open.map((p) => ({ value: p.id, label: p.name }))} />
        </Field>
        <Field label={t.t('deals.amount')} optional error={tried && !parsed.ok ? t.t('deals.amountFormat') : null}>
          {/* The amount is in roubles: the sign stays beside the number. */}
          <Input value={amount} inputMode="decimal" suffix="₽" onChangeText={setAmount} />
        </Field>
      </FormGrid>
    </Dialog>
  );
}

function Deals({ pid, cid }: { pid: string; cid: string }) {
  const t = useMailText();
  const format = useFormat();
  const perms = usePermissions();
  const [adding, setAdding] = useState(false);
  const deals = useQuery({
    queryKey: ['p', pid, 'crm', 'deals', { conversation: cid }],
    queryFn: () => api.crm.list_deals({ project_id: pid, conversation: cid, limit: 20 }) as Promise<{ deals: Deal[] }>,
    staleTime: 60_000,
  });
  const pipelines = useQuery({
    queryKey: ['p', pid, 'crm', 'pipelines'],
    queryFn: () => api.crm.list_pipelines({ project_id: pid }) as Promise<{ pipelines: Pipeline[] }>,
    staleTime: 300_000,
  });
  const list = deals.data?.deals ?? [];
  const byId = new Map((pipelines.data?.pipelines ?? []).map((p) => [p.id, p]));
  return (
    <Section title={t.t('deals.title')}>
      {deals.isPending ? <Spinner /> : list.length === 0 ? <div className="panel-muted">{t.t('deals.none')}</div> : (
        <ul className="panel-list">
          {list.map((deal) => (
            <li key={deal.id} className="panel-deal">
              <span>
                <Link to={`/projects/${encodeURIComponent(pid)}/deals/${encodeURIComponent(deal.id)}`}>{deal.title}</Link>
                {deal.amount !== null && <span className="panel-muted"> · {format.money(deal.amount, deal.currency)}</span>}
              </span>
              <DealSteps pipeline={byId.get(deal.pipeline_id)} stageId={deal.stage_id} />
            </li>
          ))}
        </ul>
      )}
      {perms.has('crm.deals.manage') && pipelines.data && (
        <Button size="sm" variant="secondary" icon="plus" onPress={() => setAdding(true)}>{t.t('deals.new')}</Button>
      )}
      {adding && pipelines.data && <NewDeal pid={pid} cid={cid} pipelines={pipelines.data.pipelines} onClose={() => setAdding(false)} />}
    </Section>
  );
}

interface Run { id: string; flow_id: string; state: string; wait: string | null; wake_at: string | null; started_at: string }
interface Flow { id: string; name: string; enabled: boolean; published_version: number | null }

function Automation({ pid, cid }: { pid: string; cid: string }) {
  const t = useMailText();
  const format = useFormat();
  const perms = usePermissions();
  const qc = useQueryClient();
  const errorText = useErrorText();
  const [flow, setFlow] = useState<string | null>(null);
  const [replace, setReplace] = useState(false);
  const runsKey = ['p', pid, 'automation', 'runs', { conversation_id: cid, state: 'active' }];
  const runs = useQuery({
    queryKey: runsKey,
    queryFn: () => api.automation.list_runs({ project_id: pid, conversation_id: cid, state: 'active', limit: 5 }) as Promise<{ runs: Run[] }>,
    staleTime: 15_000,
    retry: false,
  });
  const flows = useQuery({
    queryKey: ['p', pid, 'automation', 'flows'],
    queryFn: () => api.automation.list_flows({ project_id: pid }) as Promise<{ flows: Flow[] }>,
    staleTime: 60_000,
    retry: false,
  });
  const refresh = () => qc.invalidateQueries({ queryKey: ['p', pid, 'automation', 'runs'] });
  const start = useAction((again: boolean, { idempotencyKey }) =>
    api.automation.start_run({ project_id: pid, flow_id: flow, body: { conversation_id: cid, replace: again } }, { idempotencyKey }), {
    successToast: t.t('automation.runningToast'),
    onSuccess: () => void refresh(),
    toastOnError: false,
    onError: (error) => {
      if (isApiError(error, 'run_active')) setReplace(true);
      else toast.error(isApiError(error, 'conflict') ? t.t('automation.conflict') : errorText(error));
    },
  });
  const stop = useAction((id: string) => api.automation.stop_run({ project_id: pid, run_id: id }), {
    successToast: t.t('automation.stopped'),
    onSuccess: () => void refresh(),
  });
  const failed = [runs.error, flows.error].find((e) => e && !isApiError(e, 'permission_denied'));
  if (failed) return null;
  const active = runs.data?.runs[0] ?? null;
  const startable = (flows.data?.flows ?? []).filter((f) => f.enabled && f.published_version !== null);
  const nameOf = (id: string) => flows.data?.flows.find((f) => f.id === id)?.name ?? id;
  const stateText = (run: Run) => (run.wait === 'answer' ? t.t('automation.waitingReply')
    : run.wait === 'approval' ? t.t('automation.waitingApproval')
      : run.wait === 'pause' && run.wake_at ? t.t('automation.paused', { time: format.dateTime(run.wake_at) })
        : t.t('automation.started', { time: format.dateTime(run.started_at) }));
  const canRun = perms.has('project.automation.run');
  return (
    <Section title={t.t('automation.title')}>
      {active ? (
        <div className="panel-line">
          <span>{t.t('automation.running', { name: nameOf(active.flow_id) })} · <span className="panel-muted">{stateText(active)}</span></span>
          {canRun && <Button size="sm" variant="secondary" loading={stop.isPending} onPress={() => stop.mutate(active.id)}>{t.t('automation.stop')}</Button>}
        </div>
      ) : (
        <div className="panel-muted">{t.t(startable.length === 0 && flows.data ? 'automation.nonePublished' : 'automation.none')}</div>
      )}
      {canRun && !active && startable.length > 0 && (
        <div className="panel-run">
          <Field label={t.t('automation.scenario')}>
            <Select value={flow} onChange={setFlow} placeholder={t.t('automation.pick')} options={startable.map((f) => ({ value: f.id, label: f.name }))} />
          </Field>
          <Button size="sm" disabled={!flow} loading={start.isPending} onPress={() => start.mutate(false)}>{t.t('automation.run')}</Button>
        </div>
      )}
      <ConfirmDialog open={replace} onClose={() => setReplace(false)} title={t.t('automation.active')} confirmLabel={t.t('automation.replace')}
        onConfirm={() => start.mutate(true)} />
    </Section>
  );
}

function OthersBlock({ pid, conv }: { pid: string; conv: Conversation }) {
  const t = useMailText();
  const format = useFormat();
  const lookup = useInboxLookup();
  const channelName = useChannelLabel();
  const { state } = useSession();
  const me = state.status === 'ready' ? state.info.user_id : null;
  const others = useConversationList(pid, me, { tab: 'all', status: null, tag: null, contact: conv.contact_id });
  const inbox = useInboxText();
  const list = others.items.filter((c) => c.id !== conv.id);
  return (
    <Section title={t.t('others.title')}>
      {others.isLoading ? <Spinner /> : list.length === 0 ? <div className="panel-muted">{t.t('others.none')}</div> : (
        <ul className="panel-list">
          {list.map((c) => {
            const account = lookup.account(c.account_id);
            return (
              <li key={c.id}>
                <Link to={`/projects/${encodeURIComponent(pid)}/conversations/${encodeURIComponent(c.id)}`}>
                  {account?.channel ? `${channelName(account.channel)} «${account.title ?? ''}»` : c.title}
                </Link>
                <span className="panel-muted"> · {format.dateTime(c.last_activity_at)} · {inbox.t(`status.${c.status}` as 'status.open')}</span>
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

export interface ClientPanelProps {
  pid: string;
  conv: Conversation;
  /** Called when a note was picked to be shown in the feed. */
  onJump?: () => void;
}

export function ClientPanel({ pid, conv, onJump }: ClientPanelProps) {
  const t = useMailText();
  const perms = usePermissions();
  const lookup = useInboxLookup();
  const channel = lookup.account(conv.account_id)?.channel ?? null;
  const { panelScheduled: Scheduled, panelReminders: Reminders, panelQuality: Quality } = useViewSlots();
  return (
    <div className="client-panel">
      {!conv.contact_id && perms.has('crm.contacts.view') && <Section><div className="panel-muted">{t.t('panel.noContact')}</div></Section>}
      {conv.contact_id && perms.has('crm.contacts.view') && <Contact key={conv.contact_id} pid={pid} conv={conv} channel={channel} />}
      <Referrals conv={conv} />
      {perms.has('crm.deals.view') && <Deals pid={pid} cid={conv.id} />}
      {conv.contact_id && <OthersBlock pid={pid} conv={conv} />}
      {perms.has('chats.notes.view') && <PanelNotes pid={pid} conv={conv} onJump={onJump} />}
      {Scheduled && <Scheduled pid={pid} cid={conv.id} channel={channel} />}
      {Reminders && <Reminders pid={pid} cid={conv.id} />}
      {perms.has('project.automation.view') && <Automation pid={pid} cid={conv.id} />}
      {Quality && perms.has('project.quality.view') && <Quality pid={pid} cid={conv.id} />}
    </div>
  );
}

/** The panel in a sheet, for windows narrower than the side-by-side layout. */
export function ClientPanelSheet({ open, onClose, ...props }: ClientPanelProps & { open: boolean; onClose(): void }) {
  const t = useMailText();
  return (
    <Sheet open={open} onClose={onClose} title={t.t('panel.title')} width={SHEET_WIDTH}>
      <ClientPanel onJump={onClose} {...props} />
    </Sheet>
  );
}
