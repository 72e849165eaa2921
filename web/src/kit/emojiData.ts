// The shape of the page's emoji catalogue (made at build time, read by the picker).

/** [emoji, version, Russian name, English name, keywords, skin variants from light to dark?] */
export type EmojiEntry = [string, number, string, string, string, string[]?];

export const EMOJI_GROUPS = ['people', 'nature', 'food', 'travel', 'activity', 'objects', 'symbols', 'flags'] as const;
export type EmojiGroup = (typeof EMOJI_GROUPS)[number];

export interface EmojiCatalogue {
  groups: { key: EmojiGroup; entries: EmojiEntry[] }[];
}

/** Where the page serves it, from its own origin. */
export const EMOJI_FILE = 'emoji/catalogue.json';
