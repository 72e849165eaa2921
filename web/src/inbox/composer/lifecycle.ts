// What the composer keeps page-wide, installed once: drafts written when the page is left or the
// session expires, kept outbox items, and everything erased at logout.

import { signals } from '../../core/api/signals';
import { onAppLeave } from '../../core/desktop';
import { onSessionExpired } from '../../core/session';
import { eraseDraftsOnLogout, flushDrafts } from './drafts';
import { eraseKeptOutboxOnLogout, keepOutbox } from './keep';
import { editTargets, replyTargets } from './reply';

let installed = false;

export function installComposerKeeping(): void {
  if (installed) return;
  installed = true;
  keepOutbox();
  eraseDraftsOnLogout();
  eraseKeptOutboxOnLogout();
  signals.on('logout', () => {
    replyTargets.reset();
    editTargets.reset();
  });
  onAppLeave(flushDrafts);
  onSessionExpired(flushDrafts);
}
