// Security: the authenticator app, passkeys and recovery codes. The app's setup answer and new
// recovery codes are secrets: they live in this page's state while their dialog is open, never in
// the query or mutation cache.

import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { api, isApiError, isHandledError, newKey } from '../core/api';
import { errorRequestId, useErrorText, useFormat, useLocale, useMessages } from '../core/i18n';
import { isDesktop } from '../core/platform';
import { canUsePasskey } from '../core/session';
import { useAction } from '../core/query';
import { RecoveryCodes } from '../auth/mfa/RecoveryCodes';
import { TotpEnroll, type TotpConfirmAnswer, type TotpSetup } from '../auth/mfa/TotpEnroll';
import { Badge } from '../kit/badges';
import { Button, IconButton } from '../kit/buttons';
import { ConfirmDialog } from '../kit/confirm';
import { Dialog } from '../kit/dialog';
import { useDrop } from '../kit/drop';
import { Card } from '../kit/page';
import { ErrorState, SkeletonText } from '../kit/states';
import { toast } from '../kit/toast';
import { AddPasskey } from './AddPasskey';
import { accountMessages } from './messages';
import { FACTORS_KEY, fetchFactors, type Passkey, settled } from './queries';
import { codesLeftText } from './rules';
import '../auth/auth.css';

/** Shows the factor actions' own texts; "not_found" and "conflict" also reload the factors. */
function useFactorErrors() {
  const texts = useMessages(accountMessages);
  const client = useQueryClient();
  const errors = { last_factor: texts.lastFactor, not_found: texts.factorGone, conflict: texts.totpAlready };
  const onError = (error: unknown) => {
    if (isApiError(error, 'not_found', 'conflict')) void client.invalidateQueries({ queryKey: FACTORS_KEY });
  };
  return { errors, onError };
}


function CardHead({ title, hint, badge }: { title: string; hint: string; badge?: ReactNode }) {
  return (
    <div className="account-card-head">
      <div>
        <h2 className="account-card-title">{title}</h2>
        <p className="account-text">{hint}</p>
      </div>
      {badge}
    </div>
  );
}

function AppCard({ connected, onConnected }: { connected: boolean; onConnected(codes: string[] | null): void }) {
  const texts = useMessages(accountMessages);
  const errorText = useErrorText();
  const client = useQueryClient();
  const { errors, onError } = useFactorErrors();
  const [setup, setSetup] = useState<TotpSetup | null>(null);
  const [starting, setStarting] = useState(false);
  const removeDrop = useDrop();

  const connect = async () => {
    setStarting(true);
    try {
      setSetup(await api.identity.totp_setup(undefined, { idempotencyKey: newKey() }) as TotpSetup);
    } catch (error) {
      onError(error);
      if (!isHandledError(error)) toast.error(errorText(error, errors), { requestId: errorRequestId(error) });
    } finally {
      setStarting(false);
    }
  };
  const done = (answer: TotpConfirmAnswer) => {
    setSetup(null);
    void client.invalidateQueries({ queryKey: FACTORS_KEY });
    onConnected(answer.recovery_codes?.length ? answer.recovery_codes : null);
  };
  const remove = useAction((_: void, options) => api.identity.remove_totp(undefined, options), {
    invalidate: [FACTORS_KEY],
    successToast: texts.totpRemoved,
    errors,
    onError,
  });

  return (
    <Card>
      <CardHead title={texts.totpTitle} hint={texts.totpHint}
        badge={<Badge tone={connected ? 'online' : 'neutral'} dot>{connected ? texts.totpOn : texts.totpOff}</Badge>} />
      <div className="account-card-actions">
        {connected
          ? <Button variant="danger-soft" onPress={removeDrop.show}>{texts.totpRemove}</Button>
          : <Button variant="primary" loading={starting} onPress={() => void connect()}>{texts.totpConnect}</Button>}
      </div>
      <ConfirmDialog
        drop={removeDrop}
        title={texts.totpRemoveTitle}
        consequences={texts.totpRemoveText}
        confirmLabel={texts.totpRemoveConfirm}
        onConfirm={() => settled(remove.mutateAsync())}
      />
      <Dialog open={setup !== null} onClose={() => setSetup(null)} title={texts.totpDialogTitle} size="md">
        {setup && (
          <TotpEnroll
            initial={setup}
            onDone={done}
            onConflict={() => void client.invalidateQueries({ queryKey: FACTORS_KEY })}
          />
        )}
      </Dialog>
    </Card>
  );
}

function PasskeysCard({ passkeys }: { passkeys: Passkey[] }) {
  const texts = useMessages(accountMessages);
  const format = useFormat();
  const { errors, onError } = useFactorErrors();
  const client = useQueryClient();
  const [target, setTarget] = useState<Passkey | null>(null);
  const [adding, setAdding] = useState(false);
  const drop = useDrop();
  const remove = useAction((passkey: Passkey, options) => api.identity.remove_passkey({ passkey_id: passkey.id }, options), {
    invalidate: [FACTORS_KEY],
    successToast: texts.passkeyRemoved,
    errors,
    onError,
  });
  return (
    <Card>
      <CardHead title={texts.passkeysTitle} hint={texts.passkeysHint} />
      {passkeys.length === 0
        ? <p className="account-text">{texts.passkeysEmpty}</p>
        : (
          <ul className="account-rows">
            {passkeys.map((passkey) => (
              <li key={passkey.id} className="account-row">
                <div className="account-row-main">
                  <span className="account-row-name">{passkey.name}</span>
                  <span className="account-row-note">
                    {`${texts.t('passkeyCreatedAt', { date: format.date(passkey.created_at) })} · ${passkey.last_used_at
                      ? texts.t('passkeyLastUsed', { date: format.date(passkey.last_used_at) })
                      : texts.passkeyNeverUsed}`}
                  </span>
                </div>
                <IconButton icon="trash" label={texts.t('passkeyRemove', { name: passkey.name })}
                  onPress={() => { setTarget(passkey); drop.show(); }} />
              </li>
            ))}
          </ul>
        )}
      {canUsePasskey && (
        <div className="account-card-actions">
          <Button icon="plus" onPress={() => setAdding(true)}>{texts.passkeyAdd}</Button>
        </div>
      )}
      {isDesktop && <p className="account-note">{texts.passkeysElsewhere}</p>}
      <AddPasskey
        open={adding}
        onClose={() => setAdding(false)}
        onAdded={() => {
          setAdding(false);
          toast.success(texts.passkeyAdded);
          void client.invalidateQueries({ queryKey: FACTORS_KEY });
        }}
      />
      <ConfirmDialog
        drop={drop}
        title={texts.t('passkeyRemoveTitle', { name: target?.name ?? '' })}
        consequences={texts.passkeyRemoveText}
        confirmLabel={texts.passkeyRemoveConfirm}
        onConfirm={() => target && settled(remove.mutateAsync(target))}
      />
    </Card>
  );
}

function RecoveryCard({ left, onCodes }: { left: number; onCodes(codes: string[]): void }) {
  const texts = useMessages(accountMessages);
  const [locale] = useLocale();
  const errorText = useErrorText();
  const client = useQueryClient();
  const { errors, onError } = useFactorErrors();
  const drop = useDrop();
  const regenerate = async () => {
    try {
      const answer = await api.identity.regenerate_recovery(undefined, { idempotencyKey: newKey() }) as { recovery_codes?: string[] };
      void client.invalidateQueries({ queryKey: FACTORS_KEY });
      onCodes(answer.recovery_codes ?? []);
    } catch (error) {
      onError(error);
      if (!isHandledError(error)) toast.error(errorText(error, errors), { requestId: errorRequestId(error) });
    }
  };
  return (
    <Card>
      <CardHead title={texts.recoveryTitle} hint={texts.recoveryHint} />
      {left > 0
        ? (
          <p className="account-figure" aria-label={codesLeftText(left, locale, texts.t)}>
            <span className="account-figure-value" aria-hidden="true">{left}</span>
            <span className="account-text" aria-hidden="true">{` ${texts.codesOfTen}`}</span>
          </p>
        )
        : <p className="account-figure-none">{texts.codesNone}</p>}
      <div className="account-card-actions">
        <Button variant={left <= 2 ? 'primary' : 'secondary'} onPress={drop.show}>{texts.regenerate}</Button>
      </div>
      <ConfirmDialog
        drop={drop}
        tone="warning"
        title={texts.regenerateTitle}
        consequences={texts.regenerateText}
        confirmLabel={texts.regenerateConfirm}
        onConfirm={regenerate}
      />
    </Card>
  );
}

export function SecurityPage() {
  const texts = useMessages(accountMessages);
  const factors = useQuery({ queryKey: FACTORS_KEY, queryFn: fetchFactors });
  // New codes and the toast that waits for them to be put away.
  const [codes, setCodes] = useState<{ list: string[]; after: string | null } | null>(null);

  const connected = (list: string[] | null) => {
    if (list) setCodes({ list, after: texts.totpConnected });
    else toast.success(texts.totpConnected);
  };
  const closeCodes = () => {
    if (codes?.after) toast.success(codes.after);
    setCodes(null);
  };

  let body;
  if (factors.error) body = <ErrorState error={factors.error} onRetry={() => void factors.refetch()} retrying={factors.isFetching} />;
  else if (!factors.data) body = <Card><SkeletonText lines={4} /></Card>;
  else {
    body = (
      <>
        <AppCard connected={factors.data.totp} onConnected={connected} />
        <PasskeysCard passkeys={factors.data.passkeys} />
        <RecoveryCard left={factors.data.recovery_codes_left} onCodes={(list) => setCodes({ list, after: null })} />
      </>
    );
  }
  return (
    <div className="account-stack">
      <div>
        <h2 className="account-card-title">{texts.factorsTitle}</h2>
        <p className="account-text">{texts.factorsLead}</p>
      </div>
      {body}
      <p className="account-note">{texts.stepUpNote}</p>
      <Dialog open={codes !== null} onClose={closeCodes} dismissible={false} title={texts.newCodesTitle} size="md">
        {codes && <RecoveryCodes codes={codes.list} onDone={closeCodes} doneLabel={texts.codesDone} compact />}
      </Dialog>
    </div>
  );
}

