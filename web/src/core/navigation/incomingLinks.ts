// Deep links and opened pages from the program become navigations.

import { useEffect } from 'react';
import { handleDevLink, LINK_ORIGINS } from '../api';
import { opened } from '../desktop/state';
import { onIncomingLink, pathFromLink } from '../desktop/links';
import { navigateTo } from './bridge';
import { isSafePath } from './path';

export function useIncomingLinks(): void {
  useEffect(
    () =>
      onIncomingLink((link) => {
        if (handleDevLink(link)) return;
        const path = pathFromLink(link, LINK_ORIGINS);
        if (path) navigateTo(path);
      }),
    [],
  );
}

/**
 * Pages the program asks to open (a notification's path). One subscriber only: each subscriber
 * gets every item. The program checks them loosely, so the page's own path rule applies here.
 */
export function useOpenedPaths(): void {
  useEffect(
    () =>
      opened.subscribe((path) => {
        if (isSafePath(path)) navigateTo(path);
      }),
    [],
  );
}
