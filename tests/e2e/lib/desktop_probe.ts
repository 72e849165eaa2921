// What the end-to-end tests use of the page's desktop bridge, bundled and loaded into the real
// page beside the page's own copy. The facade is left out: its window chrome is installed once, by
// the page itself.
export { desktopFetch, desktopUpload } from '../../../web/src/core/desktop/fetch';
export { createDesktopSocket } from '../../../web/src/core/desktop/socket';
export { current, ready, watch } from '../../../web/src/core/desktop/state';
