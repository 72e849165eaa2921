// A row of numbered steps.

import { useMessages } from '../core/i18n/provider';
import { Icon } from './icons';
import { useIsCompact } from './media';
import { uiMessages } from './uiMessages';

export interface StepperProps {
  steps: readonly { id: string; label: string }[];
  current: number;
  onStep?: (index: number) => void;
}

export function Stepper({ steps, current, onStep }: StepperProps) {
  const ui = useMessages(uiMessages);
  const compact = useIsCompact();
  return (
    <ol className="kit-stepper" aria-label={ui.t('stepOf', { n: current + 1, total: steps.length })}
      style={{ ['--steps' as string]: Math.max(1, steps.length), ['--current' as string]: Math.max(0, Math.min(current, steps.length - 1)) }}>
      {steps.map((step, i) => {
        const done = i < current;
        const inside = (
          <>
            <span className="kit-step-mark" aria-hidden>{done ? <Icon name="check" size={14} strokeWidth={2.4} color="currentColor" /> : i + 1}</span>
            <span className={['kit-step-label', compact && i > current && 'kit-visually-hidden'].filter(Boolean).join(' ')}>{step.label}</span>
          </>
        );
        const state = done ? 'done' : i === current ? 'current' : 'later';
        return (
          <li key={step.id} className={`kit-step kit-step-${state}`} aria-current={i === current ? 'step' : undefined}>
            {done && onStep ? (
              <button type="button" className="kit-step-button" aria-label={ui.t('stepDone', { label: step.label })} onClick={() => onStep(i)}>{inside}</button>
            ) : (
              <span className="kit-step-button" aria-label={done ? ui.t('stepDone', { label: step.label }) : undefined}>{inside}</span>
            )}
          </li>
        );
      })}
    </ol>
  );
}
