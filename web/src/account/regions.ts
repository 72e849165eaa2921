// The countries a project's region may be: every ISO 3166-1 two-letter code, the neighbours the
// product serves most pinned first, the rest by name in the page's language.

export const REGIONS: readonly string[] = (
  'AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ CA '
  + 'CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA '
  + 'GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP '
  + 'KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS '
  + 'MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS '
  + 'RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW '
  + 'TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW').split(' ');

export const PINNED_REGIONS = ['BY', 'RU', 'KZ', 'UZ', 'KG', 'AM', 'GE', 'AZ'] as const;

export interface Region {
  code: string;
  name: string;
}

/** The pinned countries, then the others sorted by their names in `locale`. */
export function regionsFor(locale: string): Region[] {
  const names = new Intl.DisplayNames([locale], { type: 'region' });
  const named = (code: string): Region => ({ code, name: names.of(code) ?? code });
  const pinned = new Set<string>(PINNED_REGIONS);
  const collator = new Intl.Collator(locale);
  const rest = REGIONS.filter((code) => !pinned.has(code)).map(named).sort((a, b) => collator.compare(a.name, b.name));
  return [...PINNED_REGIONS.map(named), ...rest];
}

/** The system's region (its first language's, filled in as the locale data would) when it is in the list. */
export function guessRegion(locales: readonly string[] = typeof navigator === 'undefined' ? [] : navigator.languages): string | null {
  const tag = locales[0];
  if (!tag) return null;
  try {
    const region = new Intl.Locale(tag).maximize().region;
    return region && REGIONS.includes(region) ? region : null;
  } catch {
    return null;
  }
}
