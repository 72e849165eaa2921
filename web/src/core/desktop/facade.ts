// The `desktop` facade: the one object through which the page's screens reach the desktop
// program. Loading it inside the program installs the window chrome.

import { Channel, invoke } from '../ipc';
import { isDesktop } from '../platform';
import { desktopSecure } from '../secure';
import { installChrome, onTitlebarInsetChange, titlebarInset } from './chrome';
import { desktopFetch, desktopUpload } from './fetch';
import { saveWithDialog } from './save';
import { createDesktopSocket } from './socket';
import {
  change,
  current,
  holdUnsaved,
  isVisible,
  links,
  opened,
  ready,
  settingsRequests,
  updateRequests,
  watch,
  type DesktopState,
} from './state';

export type Permission = 'granted' | 'denied' | 'undetermined';

/** A system notification; a click on it opens `path` in the page. */
export interface Note {
  id: string;
  title: string;
  body?: string | null;
  path?: string | null;
  silent?: boolean;
}

export interface UpdateOffer {
  version: string;
  notes: string | null;
}

interface UpdateProgress {
  received: number;
  total: number | null;
}

function toggle(field: 'doNotDisturb' | 'autostart') {
  return {
    get: () => current()[field],
    set: (on: boolean) => change(field, on),
    subscribe: (handler: (on: boolean) => void) => watch((state: DesktopState) => state[field], handler),
  };
}

async function installUpdate(onProgress: (fraction: number) => void): Promise<boolean | null> {
  const progress = new Channel<UpdateProgress>((message) => {
    if (message instanceof ArrayBuffer || !message.total) return;
    onProgress(Math.min(1, message.received / message.total));
  });
  try {
    // False when the user keeps unsaved work; a successful install restarts the program instead.
    return await invoke<boolean | null>('update_install', { progress });
  } finally {
    await progress.closeWhenDelivered();
  }
}

export const desktop = {
  http: { fetch: desktopFetch, upload: desktopUpload, createSocket: createDesktopSocket },
  secure: desktopSecure,
  files: { save: saveWithDialog },
  links: {
    openExternal: (url: string) => invoke<null>('open_external', { url }),
    onIncoming: (handler: (link: string) => void) => links.subscribe(handler),
  },
  window: {
    isVisible,
    onVisibleChange: (handler: (visible: boolean) => void) => watch(isVisible, handler),
    holdUnsaved,
  },
  clipboard: {
    writeText: (text: string) => invoke<null>('clipboard_write', { text }),
    readText: () => invoke<string>('clipboard_read'),
  },
  notify: {
    supported: true,
    permission: () => invoke<Permission>('notify_permission'),
    requestPermission: () => invoke<Permission>('notify_request'),
    show: async (note: Note): Promise<void> => {
      await invoke('notify_show', { note });
    },
    dismiss: (id: string) => invoke<null>('notify_dismiss', { id }),
    onOpened: (handler: (path: string) => void) => opened.subscribe(handler),
  },
  badge: { set: (count: number) => invoke<null>('set_badge', { count }) },
  deviceName: async () => {
    await ready;
    return current().deviceName;
  },
  system: {
    titlebarInset,
    onTitlebarInsetChange,
    setLanguage: (language: 'ru' | 'en') => invoke<null>('set_language', { language }),
    onSettingsRequested: (handler: () => void) => settingsRequests.subscribe(handler),
    openNotificationSettings: () => invoke<null>('notify_settings'),
    doNotDisturb: toggle('doNotDisturb'),
    autostart: toggle('autostart'),
    updates: {
      enabled: async () => {
        await ready;
        return current().updates;
      },
      check: () => invoke<UpdateOffer | null>('update_check'),
      install: installUpdate,
      onRequested: (handler: () => void) => updateRequests.subscribe(handler),
    },
  },
};

export type Desktop = typeof desktop;

if (isDesktop) {
  installChrome();
}
