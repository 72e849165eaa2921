// The staff bot in Telegram: its link to the account, a one-time link to bind it (kept in memory
// only, with its QR code and countdown), and unlinking.

import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { api, isApiError, isHandledError, newKey } from '../core/api';
import { onAppVisibleChange } from '../core/desktop/appState';
import { openExternal, reserveExternal } from '../core/desktop/links';
import { errorRequestId, useErrorText, useFormat, useMessages } from '../core/i18n';
import { projectPath } from '../core/navigation';
import { isDesktop } from '../core/platform';
import { useAction } from '../core/query';
import { clock } from '../core/session';
import { Badge } from '../kit/badges';
import { Button, Link } from '../kit/buttons';
import { ConfirmDialog } from '../kit/confirm';
import { useDrop } from '../kit/drop';
import { Card } from '../kit/page';
import { QrCode } from '../kit/qr';
import { EmptyState, ErrorState, KeyValue, SkeletonText } from '../kit/states';
import { toast } from '../kit/toast';
import { useReturnProject } from './AccountFrame';
import { accountMessages } from './messages';
import { settled, STAFFBOT_KEY } from './queries';

interface BotStatus {
  linked: boolean;
  username: string | null;
  bound_at: string | null;
}

interface Pending {
  url: string;
  expiresAt: number;
  boundBefore: string | null;
}

/** The current time, moving every second while `on`. */
function useSecondClock(on: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!on) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return now;
}

export function StaffBotPage() {
  const texts = useMessages(accountMessages);
  const format = useFormat();
  const errorText = useErrorText();
  const back = useReturnProject();
  const status = useQuery({ queryKey: STAFFBOT_KEY, queryFn: async () => (await api.staffbot.status()) as BotStatus });
  const [pending, setPending] = useState<Pending | null>(null);
  const [unconfigured, setUnconfigured] = useState(false);
  const [asking, setAsking] = useState(false);
  const unlinkDrop = useDrop();
  const now = useSecondClock(pending !== null);
  const left = pending ? Math.max(0, Math.ceil((pending.expiresAt - now) / 1000)) : 0;
  const waiting = pending !== null && left > 0;
  const { refetch } = status;

  // Back in the window while the link is good: has the person pressed "Start"?
  useEffect(() => {
    if (!waiting) return undefined;
    const check = () => void refetch();
    window.addEventListener('focus', check);
    const stop = onAppVisibleChange((visible) => { if (visible) check(); });
    return () => {
      window.removeEventListener('focus', check);
      stop();
    };
  }, [waiting, refetch]);

  const data = status.data;
  useEffect(() => {
    if (!pending || !data?.linked || data.bound_at === pending.boundBefore) return;
    setPending(null);
    toast.success(texts.botJustLinked);
  }, [data, pending, texts]);

  const getLink = async () => {
    // Reserved while the press is fresh, so that the window may open once the link is here.
    const reservation = reserveExternal();
    setAsking(true);
    try {
      const link = await api.staffbot.link(undefined, { idempotencyKey: newKey() }) as { url: string; expires_at: string };
      setPending({ url: link.url, expiresAt: Date.parse(link.expires_at), boundBefore: data?.bound_at ?? null });
      void reservation.open(link.url);
    } catch (error) {
      reservation.cancel();
      if (isApiError(error, 'not_found')) setUnconfigured(true);
      else if (!isHandledError(error)) toast.error(errorText(error), { requestId: errorRequestId(error) });
    } finally {
      setAsking(false);
    }
  };

  const unlink = useAction((_: void, options) => api.staffbot.unlink(undefined, options), {
    invalidate: [STAFFBOT_KEY],
    successToast: texts.botUnlinked,
  });

  if (unconfigured) {
    return <Card><EmptyState icon="bell" title={texts.botNotConfigured}>{texts.botNotConfiguredText}</EmptyState></Card>;
  }
  if (status.error) return <ErrorState error={status.error} onRetry={() => void refetch()} retrying={status.isFetching} />;
  if (!data) return <Card><SkeletonText lines={3} /></Card>;

  let body;
  if (pending && waiting) {
    body = (
      <div className="account-bot-link" role="group" aria-label={texts.botLinkTitle}>
        <div className="account-bot-link-text">
          <h3 className="account-card-title">{texts.botLinkTitle}</h3>
          <p className="account-text">{texts.t('botLinkText', { time: format.time(pending.expiresAt), left: clock(left) })}</p>
          <div className="account-card-actions">
            <Button variant="primary" icon="send" onPress={() => void openExternal(pending.url)}>{texts.botOpen}</Button>
            <Button icon="retry" loading={status.isFetching} onPress={() => void refetch()}>{texts.botCheck}</Button>
          </div>
          <p className="account-note">{isDesktop ? texts.botWaitingApp : texts.botWaiting}</p>
        </div>
        <figure className="account-bot-qr">
          <QrCode value={pending.url} label={texts.botQr} size={168} />
          <figcaption className="account-note">{texts.botScan}</figcaption>
        </figure>
      </div>
    );
  } else if (pending) {
    body = (
      <div className="account-bot-link" role="alert">
        <div className="account-bot-link-text">
          <p className="account-text"><strong>{texts.botExpired}</strong> {texts.botExpiredText}</p>
          <div className="account-card-actions">
            <Button variant="primary" loading={asking} onPress={() => void getLink()}>{texts.botNewLink}</Button>
            <Button onPress={() => setPending(null)}>{texts.close}</Button>
          </div>
        </div>
      </div>
    );
  } else if (data.linked) {
    body = (
      <>
        <div className="account-bot-facts">
          <KeyValue items={[
            { label: texts.botAccount, value: data.username ? `@${data.username}` : texts.botNoUsername },
            { label: texts.botSince, value: format.dateTime(data.bound_at) },
          ]} />
        </div>
        <div className="account-card-actions">
          <Button variant="danger-soft" onPress={unlinkDrop.show}>{texts.botUnlink}</Button>
          <Button loading={asking} onPress={() => void getLink()}>{texts.botRelink}</Button>
        </div>
        <div className="account-bot-notes">
          <p className="account-note">{texts.botStopHint}</p>
          {back && (
            <p className="account-note">
              {`${texts.botWhat} `}
              <Link to={`${projectPath(back.id)}/notifications/settings`}>{texts.t('botWhatLink', { name: back.name })}</Link>
            </p>
          )}
        </div>
      </>
    );
  } else {
    body = (
      <div className="account-card-actions">
        <Button variant="primary" icon="send" loading={asking} onPress={() => void getLink()}>{texts.botLink}</Button>
      </div>
    );
  }

  return (
    <Card>
      <div className="account-card-head">
        <div>
          <h2 className="account-card-title">{texts.botTitle}</h2>
          <p className="account-text">{texts.botLead}</p>
        </div>
        <Badge tone={data.linked ? 'online' : 'neutral'} dot>{data.linked ? texts.botLinked : texts.botNotLinked}</Badge>
      </div>
      {body}
      <ConfirmDialog
        drop={unlinkDrop}
        title={texts.botUnlinkTitle}
        consequences={texts.botUnlinkText}
        confirmLabel={texts.botUnlinkConfirm}
        onConfirm={() => settled(unlink.mutateAsync())}
      />
    </Card>
  );
}
