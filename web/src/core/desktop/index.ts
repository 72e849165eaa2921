// The desktop bridge and transport: everything the page needs of the desktop program.

export { desktop, type Desktop, type Note, type Permission, type UpdateOffer } from './facade';
export { desktopFetch, desktopUpload, type DesktopUploadRequest, type Head } from './fetch';
export { createDesktopSocket, DesktopSocket } from './socket';
export { nextId } from './ids';
export {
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
export { DRAG_REGION_ATTRIBUTE, installChrome, onTitlebarInsetChange, titlebarInset } from './chrome';
export { saveWithDialog } from './save';
export { appVersion, deviceName } from './device';
export {
  isAppFocused,
  isAppVisible,
  onAppLeave,
  onAppVisibleChange,
  reloadApp,
  setPageLanguage,
  useAppFocused,
  useAppVisible,
  useLeaveWarning,
} from './appState';
export {
  APP_SCHEME,
  browserLocation,
  isSafeExternal,
  onIncomingLink,
  openAppSettings,
  openExternal,
  pageOrigin,
  pathFromLink,
  reserveExternal,
  type ReservedExternal,
} from './links';
export { copyText, readClipboardImage, readText, type ClipboardImage } from './clipboard';
