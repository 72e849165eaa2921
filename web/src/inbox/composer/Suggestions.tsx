// "Suggest a reply": a model reads the conversation and offers replies; a card inserts its text.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocale } from '../../core/i18n';
import { navigate } from '../../core/navigation';
import { usePermissions } from '../../core/permissions';
import { Button, IconButton, Popover, Spinner } from '../../kit';
import { useAiText } from '../../settings/integrations/aiMessages';
import { useSuggestionSettings } from '../../settings/integrations/suggestionSettings';
import { suggestionRefusal, type SuggestionRefusal } from './errors';
import { useComposerText } from './messages';

export interface Suggestions {
  model: string;
  suggestions: { text: string }[];
}

export type Suggest = (pid: string, cid: string) => Promise<Suggestions>;

type Asked = { state: 'waiting' } | { state: 'done'; answer: Suggestions } | { state: 'failed'; refusal: SuggestionRefusal };

export function SuggestButton({ pid, cid, suggest, onPick }: { pid: string; cid: string; suggest: Suggest; onPick(text: string): void }) {
  const t = useComposerText();
  const settings = useSuggestionSettings(pid);
  const [open, setOpen] = useState(false);
  if (settings.data?.enabled !== true) return null;
  return (
    <Popover open={open} onOpenChange={setOpen} label={t.t('suggest.title')} width={380}
      content={(close) => <SuggestPanel pid={pid} cid={cid} suggest={suggest} onPick={(text) => { close(); onPick(text); }} />}>
      <IconButton icon="bulb" label={t.t('suggest.button')} />
    </Popover>
  );
}

function SuggestPanel({ pid, cid, suggest, onPick }: { pid: string; cid: string; suggest: Suggest; onPick(text: string): void }) {
  const t = useComposerText();
  const ai = useAiText();
  const [locale] = useLocale();
  const permissions = usePermissions();
  const [asked, setAsked] = useState<Asked>({ state: 'waiting' });
  const turn = useRef(0);
  const ask = useCallback(() => {
    const mine = ++turn.current;
    setAsked({ state: 'waiting' });
    suggest(pid, cid).then(
      (answer) => { if (turn.current === mine) setAsked({ state: 'done', answer }); },
      (error: unknown) => { if (turn.current === mine) setAsked({ state: 'failed', refusal: suggestionRefusal(t, ai, locale, error) }); },
    );
  }, [pid, cid, suggest, t, ai, locale]);
  // Asked once when the popover opens; an answer after it closed is dropped.
  useEffect(() => {
    ask();
    return () => {
      turn.current += 1;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  if (asked.state === 'waiting') {
    return <div className="composer-suggest-wait" role="status"><Spinner size={16} /> {t.t('suggest.reading')}</div>;
  }
  if (asked.state === 'failed') {
    const { refusal } = asked;
    return (
      <div className="composer-suggest" role="alert">
        <div>{refusal.text}</div>
        <div className="composer-suggest-actions">
          {refusal.retry && <Button size="sm" variant="secondary" onPress={ask}>{t.t('suggest.retry')}</Button>}
          {refusal.settings && permissions.has('project.settings.manage') && (
            <Button size="sm" variant="ghost" onPress={() => navigate(`/projects/${pid}/settings/integrations/ai`)}>{t.t('suggest.settings')}</Button>
          )}
        </div>
      </div>
    );
  }
  const { answer } = asked;
  return (
    <div className="composer-suggest">
      {answer.suggestions.map((s, i) => (
        <button key={i} type="button" className="composer-suggest-card" onClick={() => onPick(s.text)}>{s.text}</button>
      ))}
      <div className="composer-suggest-foot">
        {answer.model && <span className="composer-suggest-model">{t.t('suggest.model', { model: answer.model })}</span>}
        <Button size="sm" variant="ghost" icon="retry" onPress={ask}>{t.t('suggest.more')}</Button>
      </div>
    </div>
  );
}

/** The model's answer as the page reads it: texts only, never markup. */
export function suggestionsOf(answer: unknown): Suggestions {
  const record = answer && typeof answer === 'object' ? answer as Record<string, unknown> : {};
  const list = Array.isArray(record.suggestions) ? record.suggestions : [];
  return {
    model: typeof record.model === 'string' ? record.model : '',
    suggestions: list.filter((s): s is { text: string } => !!s && typeof s === 'object' && typeof (s as { text?: unknown }).text === 'string'),
  };
}
