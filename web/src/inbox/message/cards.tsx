// Cards inside a bubble: a website form, a platform template, and where the client came from.

import { useMessageText } from './messages';
import { referralCard } from './referral';
import { formFieldsOf, isFormSubmission, templateParts } from './rules';
import type { Message } from '../data/types';
import { SafeText, WebLink } from './SafeText';

export function FormCard({ message, widgetName }: { message: Message; widgetName?: string | null }) {
  const t = useMessageText();
  const fields = formFieldsOf(message.form);
  const title = t.t(isFormSubmission(message) ? 'form.request' : 'form.details');
  return (
    <div className="msg-card">
      <div className="msg-card-title">{widgetName ? `${title} · ${widgetName}` : title}</div>
      {fields.length === 0 ? <div className="msg-muted">{t.t('form.empty')}</div> : (
        <dl className="msg-fields">
          {fields.map((f, i) => <div key={`${f.key}-${i}`}><dt>{f.label}</dt><dd><SafeText text={f.value} /></dd></div>)}
        </dl>
      )}
    </div>
  );
}

export function TemplateCard({ template }: { template: unknown }) {
  const t = useMessageText();
  const parts = templateParts(template);
  if (!parts) return null;
  const buttons = parts.buttons.map((b) => (b.key === 'url' ? t.t('template.url', { text: b.text }) : b.key === 'code' ? t.t('template.code', { code: b.code })
    : b.key === 'reply' ? t.t('template.reply') : b.type));
  return (
    <div className="msg-card">
      <div className="msg-card-title">{t.t('template.title', { name: parts.name })}{parts.language ? ` · ${parts.language}` : ''}</div>
      {parts.header && <div className="msg-muted">{'text' in parts.header ? t.t('template.header', { text: parts.header.text }) : t.t('template.headerFile')}</div>}
      {parts.params !== '' && <div className="msg-muted">{t.t('template.params', { list: parts.params })}</div>}
      {buttons.length > 0 && <div className="msg-card-buttons">{buttons.map((label, i) => <span key={i} className="msg-tag">{label}</span>)}</div>}
    </div>
  );
}

export function ReferralCard({ referral }: { referral: unknown }) {
  const t = useMessageText();
  const card = referralCard(referral);
  if (!card) return null;
  if (card.kind === 'website') {
    return (
      <div className="msg-card msg-referral">
        <div className="msg-card-title">{t.t('referral.website')}</div>
        {card.page && <div className="msg-referral-page">{card.pageUrl ? <WebLink href={card.pageUrl}>{card.page}</WebLink> : card.page}</div>}
        {card.utm && <div className="msg-muted">{card.utm}</div>}
      </div>
    );
  }
  const headline = card.headline ?? (card.headlineKey ? t.t(card.headlineKey) : null);
  return (
    <div className="msg-card msg-referral">
      <div className="msg-card-title">{t.t(card.title)}{card.platform ? ` · ${t.t(card.platform)}` : ''}</div>
      {headline && <div className="msg-referral-headline">{headline}</div>}
      {card.body && <div className="msg-referral-body">{card.body}</div>}
      {card.payload && <div className="msg-muted">{t.t('referral.tag', { payload: card.payload })}</div>}
      {(card.adUrl || card.pageUrl) && (
        <div className="msg-card-links">
          {card.adUrl && <WebLink href={card.adUrl}>{t.t('referral.openAd')}</WebLink>}
          {card.pageUrl && <WebLink href={card.pageUrl}>{t.t('referral.page')}</WebLink>}
        </div>
      )}
    </div>
  );
}
