// The project list's section of projects deleted from this device.

import { defineMessages } from '../core/i18n';

export const archiveMessages = defineMessages({
  ru: {
    title: 'Архив',
    lead: 'Проекты, которые вы удалили с этого устройства. Их восстанавливает поддержка Velmor.',
    deletes: 'удалится {date}',
    deleted: 'удалён {date}',
    copyId: 'Скопировать ID проекта',
    forget: 'Убрать «{name}» из списка',
  },
  en: {
    title: 'Archived',
    lead: 'Projects you deleted from this device. Velmor support restores them.',
    deletes: 'deleted on {date}',
    deleted: 'deleted on {date}',
    copyId: 'Copy project ID',
    forget: 'Remove “{name}” from the list',
  },
});
