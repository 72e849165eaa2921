// The letter's frame. Its sandbox lets no script run: with the same origin allowed, a script would
// reach the page and its bridge. The frame is limited before it joins the document and never
// changed after; its document (the letter's policies first) is given empty, and the cleaned letter
// put in once. Another letter gets another frame. Links inside open in the system browser.

import { useEffect, useRef } from 'react';
import { openExternal } from '../../core/desktop';
import { isDesktop } from '../../core/platform';
import { fillLetter } from './fill';
import { frameDocument, letterDocument } from './letter';

export const FRAME_SANDBOX = 'allow-same-origin allow-popups allow-popups-to-escape-sandbox';

export interface HtmlFrameProps {
  /** The cleaned body. */
  html: string;
  sources: string;
  title: string;
  /** The document's height, rounded up, each time it changes by more than 1 px. */
  onHeight(height: number): void;
  /** The frame's height: the document's as last measured. */
  height: number;
}

function linkOf(target: EventTarget | null): Element | null {
  const element = target && (target as Node).nodeType === 1 ? target as Element : (target as Node | null)?.parentElement ?? null;
  return element?.closest('a, area') ?? null;
}

function follow(event: Event, link: Element): void {
  event.preventDefault();
  event.stopPropagation();
  const href = link.getAttribute('href')?.trim() ?? '';
  if (href === '' || href.startsWith('#')) return;
  void openExternal(href);
}

/**
 * Watches the frame's document: links, and its height. WebKit runs no listener inside a frame without
 * scripts, ours included: there links leave through the new-window target `reclean` gives them. The
 * height comes from the page's own observer, which runs whatever the frame may do and reads the
 * height just after a layout (pictures arriving, a details block opening, a new width) instead of
 * forcing one.
 */
function watch(frame: HTMLIFrameElement, measure: () => void): () => void {
  const doc = frame.contentDocument;
  if (!doc?.documentElement) return () => {};
  const onClick = (event: MouseEvent) => {
    const link = linkOf(event.target);
    if (link) follow(event, link);
  };
  const onAux = (event: MouseEvent) => {
    const link = linkOf(event.target);
    if (link && event.button === 1) follow(event, link);
  };
  const onKey = (event: KeyboardEvent) => {
    const link = event.key === 'Enter' ? linkOf(event.target) : null;
    if (link) follow(event, link);
  };
  doc.addEventListener('click', onClick, true);
  doc.addEventListener('auxclick', onAux, true);
  doc.addEventListener('keydown', onKey, true);
  const observer = new ResizeObserver(measure);
  observer.observe(doc.documentElement);
  return () => {
    observer.disconnect();
    doc.removeEventListener('click', onClick, true);
    doc.removeEventListener('auxclick', onAux, true);
    doc.removeEventListener('keydown', onKey, true);
  };
}

export function HtmlFrame({ html, sources, title, onHeight, height }: HtmlFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const heightRef = useRef(onHeight);
  heightRef.current = onHeight;

  useEffect(() => {
    const holder = box.current;
    if (!holder) return;
    const frame = document.createElement('iframe');
    // Everything that limits the frame is set before it has a document.
    frame.setAttribute('sandbox', FRAME_SANDBOX);
    frame.setAttribute('referrerpolicy', 'no-referrer');
    frame.className = 'mail-frame';
    frame.setAttribute('title', title);
    let last = 0;
    const measure = () => {
      // The body's height: the document's scroll height never falls below the frame's own, so a
      // letter that got shorter would keep its frame.
      const body = frame.contentDocument?.body;
      if (!body) return;
      const next = body.scrollHeight;
      if (Math.abs(next - last) > 1) {
        last = next;
        heightRef.current(next);
      }
    };
    let stop: (() => void) | null = null;
    const onLoad = () => {
      const doc = frame.contentDocument;
      if (!doc || stop) return;
      if (!isDesktop) {
        // The blank letter page is loaded: the letter's own document is written into it.
        doc.open();
        doc.write(letterDocument('', sources));
        doc.close();
      }
      if (fillLetter(doc, html)) stop = watch(frame, measure);
    };
    frame.addEventListener('load', onLoad);
    if (isDesktop) frame.srcdoc = frameDocument('', sources);
    else frame.src = '/letter.html';
    frameRef.current = frame;
    holder.appendChild(frame);
    return () => {
      stop?.();
      frame.removeEventListener('load', onLoad);
      frame.remove();
      frameRef.current = null;
    };
  }, [html, sources, title]);

  useEffect(() => {
    if (frameRef.current) frameRef.current.style.height = `${height}px`;
  });

  return <div ref={box} className="mail-frame-holder" />;
}
