// One inbox model per project, seeded on first use: the full sample for the demo project.

import { InboxModel } from './model.js';
import { seedMail } from './mail.js';
import { seedGallery } from './gallery.js';
import { seedInbox } from './seed.js';

export type { InboxModel } from './model.js';

export function inboxFor(models: Map<string, InboxModel>, projectId: string, now: () => number): InboxModel {
  let model = models.get(projectId);
  if (!model) {
    model = new InboxModel(projectId, now);
    seedInbox(model, projectId === 'p1' ? {} : { conversations: 12, long: [], members: ['u1'] });
    if (projectId === 'p1') {
      seedMail(model);
      seedGallery(model, now());
    }
    models.set(projectId, model);
  }
  return model;
}
