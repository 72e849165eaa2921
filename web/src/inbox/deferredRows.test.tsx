import { render } from '@testing-library/react';
import { useDeferredRows } from './deferredRows';

describe('useDeferredRows', () => {
  test("another list's rows and a list's first rows show at once; a list's later rows come a render late", () => {
    const renders: { list: string; rows: string; shown: string }[] = [];
    function Probe({ list, rows }: { list: string; rows: string[] }) {
      renders.push({ list, rows: rows.join(), shown: useDeferredRows(list, rows).join() });
      return null;
    }
    const { rerender } = render(<Probe list="mine" rows={[]} />);
    rerender(<Probe list="mine" rows={['m1']} />);
    rerender(<Probe list="all" rows={['a1']} />);
    rerender(<Probe list="all" rows={['a1', 'a2']} />);

    // Never a blank list over rows, never one list's rows under another.
    for (const { list, rows, shown } of renders) {
      expect(shown === '' && rows !== '').toBe(false);
      expect(list === 'all' && shown.includes('m1')).toBe(false);
    }
    // The page that extends a list: drawn first with the rows before it, then with it.
    const extended = renders.filter((r) => r.rows === 'a1,a2').map((r) => r.shown);
    expect(extended[0]).toBe('a1');
    expect(extended.at(-1)).toBe('a1,a2');
  });
});
