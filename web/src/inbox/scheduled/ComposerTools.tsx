// The composer's own buttons for sending later and for platform templates, with their dialogs.

import { useState } from 'react';
import { Button, IconButton } from '../../kit';
import { useScheduledText } from './messages';
import { ScheduleDialog } from './ScheduleDialog';
import { WaTemplateDialog } from './WaTemplateDialog';

export interface ComposerToolsProps {
  pid: string;
  cid: string;
  channel: string | null;
  accountId: string;
  text: string;
  clear(): void;
  windowClosed: boolean;
  onSent?(): void;
}

export function ComposerTools({ pid, cid, channel, accountId, text, clear, windowClosed, onSent }: ComposerToolsProps) {
  const t = useScheduledText();
  const [open, setOpen] = useState<'schedule' | 'template' | null>(null);
  const templates = channel === 'wa_cloud';
  return (
    <>
      <IconButton icon="clock" label={t.t('composer.schedule')} onPress={() => setOpen('schedule')} />
      {templates && <IconButton icon="bubble" label={t.t('composer.template')} onPress={() => setOpen('template')} />}
      {templates && windowClosed && <Button size="sm" variant="secondary" onPress={() => setOpen('template')}>{t.t('composer.pickTemplate')}</Button>}
      <ScheduleDialog pid={pid} cid={cid} open={open === 'schedule'} onClose={() => setOpen(null)} initialText={text}
        email={channel === 'email'} onScheduled={clear} />
      {templates && <WaTemplateDialog pid={pid} cid={cid} accountId={accountId} open={open === 'template'} onClose={() => setOpen(null)} onSent={onSent} />}
    </>
  );
}
