// Catalogues: every visible text of a feature, one table per language, looked up by key.
//
// Convention: a catalogue is declared with `defineMessages` in a module whose file name ends in
// "messages.ts" or "Messages.ts" (for example `inbox/messages.ts`, `crm/erasureMessages.ts`). Both
// tables hold the same keys, and each text the same `{name}` placeholders in both languages; a test
// over every such module holds the page to it.

import type { Locale } from './locale';

export type MessageTable<K extends string = string> = Readonly<Record<K, string>>;

export interface Catalogue<K extends string = string> {
  readonly ru: MessageTable<K>;
  readonly en: MessageTable<K>;
}

/** What `useMessages` reads: the Russian table is the one every catalogue must have. */
export interface AnyCatalogue<K extends string = string> {
  readonly ru: MessageTable<K>;
  readonly en?: MessageTable<K>;
}

export type MessageValues = Readonly<Record<string, string | number>>;

/** A locale's table of a catalogue, with `t` for filled texts. */
export type Messages<K extends string> = MessageTable<K> & {
  t(key: K, values?: MessageValues): string;
};

/** Declares a catalogue; answers it unchanged. */
export function defineMessages<K extends string>(catalogue: { ru: Record<K, string>; en: Record<K, string> }): Catalogue<K> {
  return catalogue;
}

export const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** Fills each `{name}` whose name is among the values; other placeholders stay as they are. */
export function format(text: string, values?: MessageValues): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

// Made once per catalogue and locale: every row of a long list asks for them as it mounts.
const made = new WeakMap<object, Map<Locale, Messages<string>>>();

/** The texts of one locale: the locale's table, else the Russian one, else the key itself. */
export function messagesFor<K extends string>(catalogue: AnyCatalogue<K>, locale: Locale): Messages<K> {
  let byLocale = made.get(catalogue);
  if (!byLocale) made.set(catalogue, (byLocale = new Map()));
  const known = byLocale.get(locale) as Messages<K> | undefined;
  if (known) return known;
  const table = catalogue[locale] ?? catalogue.ru;
  const lookup = (key: string, source: MessageTable) => (Object.hasOwn(source, key) ? source[key as K] : undefined);
  const texts: Messages<K> = {
    ...table,
    t(key: K, values?: MessageValues) {
      return format(lookup(key, table) ?? lookup(key, catalogue.ru) ?? key, values);
    },
  };
  byLocale.set(locale, texts as unknown as Messages<string>);
  return texts;
}
