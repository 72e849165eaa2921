// A strip above the composer: a heading line with its toggle, and the rows below it when open.

import { useId, useState, type ReactNode } from 'react';
import { Button, Icon, type IconName } from '../../kit';
import './scheduled.css';

export interface StripProps {
  title: string;
  icon: IconName;
  /** After the title: the next time or the earliest deadline. */
  aside: ReactNode;
  labels: { show: string; hide: string };
  initiallyOpen: boolean;
  tone?: 'approval';
  children: ReactNode;
}

export function Strip({ title, icon, aside, labels, initiallyOpen, tone, children }: StripProps) {
  const [open, setOpen] = useState(initiallyOpen);
  const panel = useId();
  return (
    <section className={tone ? `sched-strip sched-strip-${tone}` : 'sched-strip'} aria-label={title}>
      <div className="sched-strip-head">
        <Icon name={icon} size={16} />
        {/* One run of text, so that the separator never starts a line of its own. */}
        <span className="sched-strip-title">
          <strong>{title}</strong>
          {aside && <span className="sched-strip-aside">{'\u00a0· '}{aside}</span>}
        </span>
        <Button size="sm" variant="ghost" iconRight={open ? 'chevron-up' : 'chevron-down'} aria-expanded={open} aria-controls={panel}
          onPress={() => setOpen((o) => !o)}>{open ? labels.hide : labels.show}</Button>
      </div>
      {open && <div id={panel} className="sched-strip-panel" role="list">{children}</div>}
    </section>
  );
}
