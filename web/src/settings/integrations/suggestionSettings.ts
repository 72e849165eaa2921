// The project's reply-suggestion settings, read by the composer and edited on the AI settings page.

import { useQuery } from '@tanstack/react-query';
import { api } from '../../core/api';
import { usePermissions } from '../../core/permissions';
import { projectKey } from '../../core/query';

export const suggestionKeys = {
  settings: (pid: string) => projectKey(pid, 'messaging', 'suggestions'),
};

export const SUGGESTION_SETTINGS_FRESH_MS = 300_000;

export interface SuggestionSettings {
  enabled: boolean;
  [field: string]: unknown;
}

export function useSuggestionSettings(pid: string) {
  const permissions = usePermissions();
  return useQuery({
    queryKey: suggestionKeys.settings(pid),
    queryFn: async ({ signal }) => (await api.messaging.suggestion_settings({ project_id: pid }, { signal })) as SuggestionSettings,
    enabled: pid !== '' && permissions.has('chats.conversations.view'),
    staleTime: SUGGESTION_SETTINGS_FRESH_MS,
    retry: false,
  });
}
