// The UI kit.

import './tokens.css';
import './kit.css';

export * from './badges';
export * from './buttons';
export * from './channels';
export * from './choices';
export * from './disabled';
export * from './dismiss';
export { EmojiButton, EmojiPicker } from './emojiPicker';
export { preloadEmoji, EMOJI_GROUPS } from './emoji';
export * from './field';
export * from './floating';
export * from './icons';
export * from './inputs';
export * from './list';
export * from './media';
export * from './menu';
export * from './navigation';
export * from './portal';
export * from './presence';
export * from './qr';
export * from './rules';
export * from './scroll';
export * from './select';
export * from './split';
export * from './states';
export * from './stepper';
export * from './table';
export * from './toast';
export * from './tooltip';
export { uiMessages } from './uiMessages';
