// The page's desktop facade, bundled and loaded into the real page beside the page's own copy, so
// that a test drives `desktop.system.updates` as the page would. This copy adds a second listener
// for the window keys; the update tests press none.
export { desktop } from '../../../web/src/core/desktop/facade';
