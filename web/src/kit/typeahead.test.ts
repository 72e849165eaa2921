import { renderHook } from '@testing-library/react';
import { useTypeahead } from './typeahead';

const LABELS = ['New', 'In progress', 'Waiting', 'Won', 'Lost'];
const ENABLED = [true, true, false, true, true];

describe('useTypeahead', () => {
  afterEach(() => vi.restoreAllMocks());

  test('letters collect while typed within 600 ms of each other; a longer pause starts afresh, whenever timers run', () => {
    const clock = vi.spyOn(performance, 'now');
    const { result } = renderHook(() => useTypeahead());
    const at = (ms: number, key: string, from = 0) => {
      clock.mockReturnValue(ms);
      return LABELS[result.current.type(key, LABELS, ENABLED, from, 'en')];
    };
    expect(at(1000, 'l')).toBe('Lost');
    // 700 ms on, with no timer run in between: a new search, not "li".
    expect(at(1700, 'i', 4)).toBe('In progress');
    expect(at(1800, 'n', 1)).toBe('In progress');
    clock.mockReturnValue(2400);
    expect(result.current.collecting()).toBe(true);
    clock.mockReturnValue(2401);
    expect(result.current.collecting()).toBe(false);
    // The disabled "Waiting" is passed over.
    expect(at(3000, 'w', 0)).toBe('Won');
  });
});
