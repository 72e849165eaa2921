// The card that full-page screens outside a project's pages stand in.

import type { ReactNode } from 'react';
import { errorRequestId, type ErrorOverrides } from '../core/i18n/errors';
import { useErrorText, useMessages } from '../core/i18n/provider';
import { screenMessages } from '../core/navigation/screenMessages';
import { CopyButton, Link } from './buttons';

export interface FrameProps {
  children: ReactNode;
  /** Centred in a region at least 60 % of the height high, instead of filling a scrolling page. */
  inline?: boolean;
  /** At most 560 px wide instead of 440 px. */
  wide?: boolean;
  /** The product's name at the top of the card (never when inline). */
  brand?: boolean;
  role?: 'alert' | 'status';
}

export function Frame({ children, inline = false, wide = false, brand = true, role }: FrameProps) {
  const texts = useMessages(screenMessages);
  return (
    <div className={inline ? 'kit-frame kit-frame-inline' : 'kit-frame'}>
      <section className={wide ? 'kit-frame-card kit-frame-wide' : 'kit-frame-card'} role={role}>
        {brand && !inline && <p className="kit-frame-brand">{texts.brand}</p>}
        {children}
      </section>
    </div>
  );
}

export function ScreenTitle({ children, id }: { children: ReactNode; id?: string }) {
  return <h1 className="kit-screen-title" id={id}>{children}</h1>;
}

export function ScreenText({ children, muted = false }: { children: ReactNode; muted?: boolean }) {
  return <p className={muted ? 'kit-screen-text kit-muted' : 'kit-screen-text'}>{children}</p>;
}

export function ScreenActions({ children }: { children: ReactNode }) {
  return <div className="kit-screen-actions">{children}</div>;
}

export function RequestId({ id }: { id?: string | null | undefined }) {
  const texts = useMessages(screenMessages);
  if (!id) return null;
  return (
    <p className="kit-screen-request">
      <span className="kit-selectable">{texts.t('requestId', { id })}</span>
      <CopyButton value={id} iconOnly />
    </p>
  );
}

/** The error's text for the screen, with its request id; nothing without an error. */
export function ErrorNote({ error, screen }: { error: unknown; screen?: ErrorOverrides }) {
  const errorText = useErrorText();
  if (!error) return null;
  return (
    <div className="kit-error-note">
      <p role="alert" className="kit-error-note-text">{errorText(error, screen)}</p>
      <RequestId id={errorRequestId(error)} />
    </div>
  );
}

export function ProjectLinks({ projects }: { projects: readonly { id: string; name: string }[] }) {
  return (
    <ul className="kit-project-links">
      {projects.map((project) => (
        <li key={project.id}>
          <Link to={`/projects/${encodeURIComponent(project.id)}`} root>{project.name}</Link>
        </li>
      ))}
    </ul>
  );
}
