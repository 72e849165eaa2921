// One inbox model per project, seeded on first use: the full sample for the demo project.

import { InboxModel } from './model.js';
import { seedMail } from './mail.js';
import { seedGallery } from './gallery.js';
import { seedInbox } from './seed.js';
import { seedVisits } from './visits.js';

export type { InboxModel } from './model.js';

export function inboxFor(models: Map<string, InboxModel>, projectId: string, now: () => number): InboxModel {
  let model = models.get(projectId);
  if (!model) {
    model = new InboxModel(projectId, now);
    // The demo project's sample ends behind the gallery, which stays the newest of the project.
    seedInbox(model, projectId === 'p1' ? { start: now() - 45 * 60_000 } : { conversations: 12, long: [], members: ['u1'], start: now() });
    if (projectId === 'p1') {
      seedMail(model, now());
      seedGallery(model, now());
      seedVisits(model, now());
    }
    models.set(projectId, model);
  }
  return model;
}
