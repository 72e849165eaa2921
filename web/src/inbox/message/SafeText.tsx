// Server text drawn as text: only its http(s) links become anchors, opened in the system browser.

import type { ReactNode } from 'react';
import { openExternal } from '../../core/desktop';
import { isWebLink, linkParts } from './rules';

/** An anchor that hands only an http(s) address to the system browser. */
export function WebLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a href={href} rel="noopener noreferrer nofollow" target="_blank" onClick={(event) => {
      event.preventDefault();
      if (isWebLink(href)) void openExternal(href);
    }}>{children}</a>
  );
}

export function SafeText({ text }: { text: string }) {
  return <>{linkParts(text).map((part, i) => (part.href ? <WebLink key={i} href={part.href}>{part.text}</WebLink> : <span key={i}>{part.text}</span>))}</>;
}
