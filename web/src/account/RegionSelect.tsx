// The country of a new project: searchable, "Not set" first, then the pinned countries and the rest
// by name.

import { useMemo } from 'react';
import { useI18nContext, useMessages } from '../core/i18n';
import { Combobox, type Option } from '../kit/select';
import { regionMessages } from './regionMessages';
import { regionsFor } from './regions';

export function RegionSelect({ value, onChange, id, invalid }: {
  value: string | null;
  onChange(value: string | null): void;
  id?: string;
  invalid?: boolean;
}) {
  const texts = useMessages(regionMessages);
  const { locale } = useI18nContext();
  const options = useMemo<Option[]>(() => [
    { value: '', label: texts.none, hint: texts.noneHint },
    ...regionsFor(locale).map((region) => ({ value: region.code, label: region.name, hint: region.code })),
  ], [locale, texts]);
  return (
    <Combobox
      id={id}
      invalid={invalid}
      options={options}
      value={value ?? ''}
      emptyText={texts.notFound}
      onChange={(code) => onChange(code === '' ? null : code)}
    />
  );
}
