// The page's emoji catalogue, made at build time from the emoji data package: for each emoji its
// version, Russian and English names, keywords in both languages and, for the people entries that
// take one, the five skin-tone variants from light to dark; in eight groups.

import { createRequire } from 'node:module';
import type { Plugin } from 'vite';
import { EMOJI_FILE, EMOJI_GROUPS, type EmojiCatalogue, type EmojiEntry } from '../src/kit/emojiData';

interface SourceEmoji {
  emoji: string;
  hexcode: string;
  label: string;
  tags?: string[];
  group?: number;
  order?: number;
  version: number;
  skins?: { emoji: string; tone: number | number[] }[];
}

// The source's groups (0 and 1 are merged into people; 2, the bare components, is left out).
const GROUP_OF: Record<number, number> = { 0: 0, 1: 0, 3: 1, 4: 2, 5: 3, 6: 4, 7: 5, 8: 6, 9: 7 };

export function buildEmojiCatalogue(): EmojiCatalogue {
  const require = createRequire(import.meta.url);
  const en = require('emojibase-data/en/data.json') as SourceEmoji[];
  const ru = require('emojibase-data/ru/data.json') as SourceEmoji[];
  const russian = new Map(ru.map((e) => [e.hexcode, e]));
  const groups: EmojiCatalogue['groups'] = EMOJI_GROUPS.map((key) => ({ key, entries: [] }));
  const sorted = en.filter((e) => e.group !== undefined && GROUP_OF[e.group] !== undefined)
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
  for (const e of sorted) {
    const r = russian.get(e.hexcode);
    const keywords = [...new Set([...(r?.tags ?? []), ...(e.tags ?? [])])].join(' ');
    const entry: EmojiEntry = [e.emoji, e.version, r?.label ?? '', e.label, keywords];
    const tones = (e.skins ?? []).filter((s) => typeof s.tone === 'number').sort((a, b) => (a.tone as number) - (b.tone as number));
    if (tones.length === 5) entry.push(tones.map((s) => s.emoji));
    groups[GROUP_OF[e.group!]!]!.entries.push(entry);
  }
  return { groups };
}

/** Serves the catalogue in development and writes it into the build. */
export function emojiData(): Plugin {
  let text: string | null = null;
  const json = () => (text ??= JSON.stringify(buildEmojiCatalogue()));
  return {
    name: 'velmor:emoji-data',
    configureServer(server) {
      server.middlewares.use(`/${EMOJI_FILE}`, (_req, res) => {
        res.setHeader('content-type', 'application/json');
        res.end(json());
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: EMOJI_FILE, source: json() });
    },
  };
}
