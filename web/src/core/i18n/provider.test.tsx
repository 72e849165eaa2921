import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, test } from 'vitest';
import { VelmorError } from '../api';
import { currentLocale } from './locale';
import { defineMessages } from './messages';
import {
  I18nProvider, useErrorText, useFormat, useI18nContext, useLocale, useMessages, type I18nEnv,
} from './provider';

// A platform whose stored choice, languages, zone and window visibility the test moves by hand.
function platform(initial: { stored?: string; languages: string[]; zone: string }) {
  const stored = new Map<string, string>(initial.stored ? [['velmor.locale', initial.stored]] : []);
  const state = { languages: initial.languages, zone: initial.zone, pageLanguage: [] as string[] };
  const watchers = new Set<(visible: boolean) => void>();
  const env: I18nEnv = {
    store: { get: (key) => stored.get(key) ?? null, set: (key, value) => void stored.set(key, value) },
    languages: () => state.languages,
    timeZone: () => state.zone,
    setPageLanguage: (language) => void state.pageLanguage.push(language),
    onAppVisibleChange: (handler) => {
      watchers.add(handler);
      return () => watchers.delete(handler);
    },
  };
  const show = (visible: boolean) => act(() => watchers.forEach((watch) => watch(visible)));
  return { env, stored, state, show, watchers };
}

const catalogue = defineMessages({ ru: { hi: 'Привет, {name}' }, en: { hi: 'Hi, {name}' } });

function useEverything() {
  const [locale, setLocale] = useLocale();
  return {
    locale, setLocale, context: useI18nContext(), texts: useMessages(catalogue), format: useFormat(),
    errorText: useErrorText(),
  };
}

function mount(env: I18nEnv) {
  const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider env={env}>{children}</I18nProvider>;
  return renderHook(useEverything, { wrapper });
}

describe('I18nProvider', () => {
  test('starts from detection, sets the page language, and a choice is stored and shared', () => {
    const p = platform({ languages: ['uk-UA'], zone: 'Europe/Moscow' });
    const { result } = mount(p.env);
    expect(result.current.locale).toBe('ru');
    expect(result.current.context.timeZone).toBe('Europe/Moscow');
    expect(p.state.pageLanguage).toEqual(['ru']);
    expect(currentLocale()).toBe('ru');
    expect(result.current.texts.t('hi', { name: 'Аня' })).toBe('Привет, Аня');

    act(() => result.current.setLocale('en'));
    expect(result.current.locale).toBe('en');
    expect(p.stored.get('velmor.locale')).toBe('en');
    expect(currentLocale()).toBe('en');
    expect(p.state.pageLanguage).toEqual(['ru', 'en']);
    expect(result.current.texts.hi).toBe('Hi, {name}');
    expect(result.current.errorText(new VelmorError({ status: 500, code: 'x', title: 'x' }))).toBe('Something went wrong');
  });

  test('reads the zone and detects the locale again each time the window is shown', () => {
    const p = platform({ languages: ['de'], zone: 'UTC' });
    const { result } = mount(p.env);
    expect([result.current.locale, result.current.format.timeZone]).toEqual(['en', 'UTC']);

    p.state.languages = ['ru'];
    p.state.zone = 'Asia/Tokyo';
    p.show(false);
    expect([result.current.locale, result.current.format.timeZone]).toEqual(['en', 'UTC']);
    p.show(true);
    expect([result.current.locale, result.current.format.timeZone]).toEqual(['ru', 'Asia/Tokyo']);
    expect(result.current.format.time('2024-03-15T00:00:00Z')).toBe('09:00');

    // A stored choice outranks the system's languages on the next return.
    p.stored.set('velmor.locale', 'en');
    p.show(true);
    expect(result.current.locale).toBe('en');
    expect(p.state.pageLanguage).toEqual(['en', 'ru', 'en']);
  });

  test('keeps the texts object while the locale stays, and stops watching when unmounted', () => {
    const p = platform({ stored: 'en', languages: ['ru'], zone: 'UTC' });
    const { result, rerender, unmount } = mount(p.env);
    const first = result.current.texts;
    rerender();
    expect(result.current.texts).toBe(first);
    act(() => result.current.setLocale('ru'));
    expect(result.current.texts).not.toBe(first);
    unmount();
    expect(p.watchers.size).toBe(0);
  });
});
