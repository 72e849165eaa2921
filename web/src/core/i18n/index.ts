// Messages, locale, plurals and formatters.

export { authMessages } from './authMessages';
export { COMMON_ERRORS } from './errorMessages';
export type { CommonErrorCode } from './errorMessages';
export { errorRequestId, errorText } from './errors';
export type { ErrorOverrides } from './errors';
export { createFormatters, formattersFor, MISSING_DATE, zoneOffset } from './format';
export type { DateInput, Formatters, MoneyInput } from './format';
export {
  currentLocale, detectLocale, isLocale, LOCALE_KEY, saveLocale, setCurrentLocale, systemLanguages, systemTimeZone,
} from './locale';
export type { Locale } from './locale';
export { defineMessages, format, messagesFor } from './messages';
export type { AnyCatalogue, Catalogue, Messages, MessageTable, MessageValues } from './messages';
export { pluralCategory, pluralForm, relativeText } from './plural';
export type { PluralCategory, RelativeUnit } from './plural';
export {
  I18nContext, I18nProvider, useErrorText, useFormat, useI18nContext, useLocale, useMessages,
} from './provider';
export type { I18nEnv, I18nValue } from './provider';
