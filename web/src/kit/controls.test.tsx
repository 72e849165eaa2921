import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { renderHook } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { I18nContext } from '../core/i18n/provider';
import { Button, CopyButton, IconButton } from './buttons';
import { FloatingDrop, loadPlacement, useDropFloating } from './floating';
import { loadMenuSurfaces } from './menu';
import { ContextMenu } from './popover';
import { Fieldset, useDisabled } from './disabled';
import { CodeInput, Input } from './inputs';
import { useMediaQuery } from './media';
import { filterOptions, isSearchable, listMinWidth, MultiSelect } from './select';
import { TabRow } from './choices';
import { ErrorState } from './states';
import { Tooltip } from './tooltip';
import { Icon } from './icons';
import { VelmorError } from '../core/api/error';

vi.mock('../core/desktop/clipboard', () => ({ copyText: vi.fn(async () => true) }));
import { copyText } from '../core/desktop/clipboard';

const en = { locale: 'en' as const, timeZone: 'UTC', setLocale() {} };
const inEnglish = (ui: React.ReactNode) => render(<I18nContext.Provider value={en}>{ui}</I18nContext.Provider>);

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('number input', () => {
  function Harness({ onChangeText, min, step }: { onChangeText(v: string): void; min?: number; step?: number }) {
    const [value, setValue] = useState('');
    return <Input type="number" aria-label="n" value={value} min={min} step={step} onChangeText={(v) => { setValue(v); onChangeText(v); }} />;
  }

  test('cleans what is typed and reports only a new number', () => {
    const seen: string[] = [];
    render(<Harness onChangeText={(v) => seen.push(v)} />);
    const input = screen.getByLabelText('n') as HTMLInputElement;
    for (const text of ['1', '1,', '1,5', '1,50', ' 1,50 ', '\u22121,5', 'abc']) fireEvent.change(input, { target: { value: text } });
    expect(seen).toEqual(['1', '1.5', '-1.5', '']);
    expect(input.value).toBe('');
  });

  test('arrows step from the grid of min and step', () => {
    const seen: string[] = [];
    render(<Harness onChangeText={(v) => seen.push(v)} min={0.5} step={0.25} />);
    const input = screen.getByLabelText('n') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '1.1' } });
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(input.value).toBe('1.25');
    fireEvent.keyDown(input, { key: 'ArrowDown', shiftKey: true });
    expect(input.value).toBe('1.25');
    for (let i = 0; i < 5; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(input.value).toBe('0.50');
    expect(seen.at(-1)).toBe('0.50');
  });
});

describe('buttons', () => {
  test('"99+" and "{label}: {count}"', () => {
    inEnglish(<><IconButton icon="bell" label="Notifications" count={120} tooltip={false} /><IconButton icon="inbox" label="Inbox" count={3} tooltip={false} /></>);
    expect(screen.getByRole('button', { name: 'Notifications: 99+' }).textContent).toBe('99+');
    expect(screen.getByRole('button', { name: 'Inbox: 3' })).toBeTruthy();
  });

  test('a loading button is busy and cannot be pressed; a disabled scope disables what is inside', () => {
    const press = vi.fn();
    render(<><Button loading onPress={press}>Save</Button><Fieldset disabled><Fieldset><Button onPress={press}>Send</Button></Fieldset></Fieldset></>);
    const [save, send] = screen.getAllByRole('button') as HTMLButtonElement[];
    fireEvent.click(save!);
    fireEvent.click(send!);
    expect(press).not.toHaveBeenCalled();
    expect(save!.getAttribute('aria-busy')).toBe('true');
    expect(send!.disabled).toBe(true);
    const { result } = renderHook(() => useDisabled(false), { wrapper: ({ children }) => <Fieldset disabled><Fieldset disabled={false}>{children}</Fieldset></Fieldset> });
    expect(result.current).toBe(true);
  });

  test('CopyButton reads "Copied" for 1.6 s, "Could not copy" when the clipboard fails', async () => {
    vi.useFakeTimers();
    inEnglish(<CopyButton value="abc" />);
    const button = screen.getByRole('button');
    await act(async () => { fireEvent.click(button); });
    expect(copyText).toHaveBeenCalledWith('abc');
    expect(button.textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1599));
    expect(button.textContent).toBe('Copied');
    act(() => vi.advanceTimersByTime(1));
    expect(button.textContent).toBe('Copy');
    vi.mocked(copyText).mockResolvedValueOnce(false);
    await act(async () => { fireEvent.click(button); });
    expect(button.textContent).toBe('Could not copy');
  });
});

describe('icon', () => {
  test('the stroke is set on the path, none on the outer svg (a zoomed WebKit page draws an inherited one too thick)', () => {
    const { container } = render(<><Icon name="edit" /><Icon name="check" strokeWidth={2.4} /></>);
    const [plain, bold] = [...container.querySelectorAll('svg')];
    for (const svg of [plain!, bold!]) {
      for (const attribute of ['stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'fill']) {
        expect(svg.getAttribute(attribute), attribute).toBeNull();
      }
    }
    const path = plain!.querySelector('path')!;
    expect([path.getAttribute('stroke'), path.getAttribute('stroke-width'), path.getAttribute('fill')]).toEqual(['currentColor', '1.7', 'none']);
    expect(bold!.querySelector('path')!.getAttribute('stroke-width')).toBe('2.4');
  });
});

describe('selects', () => {
  const options = (n: number) => Array.from({ length: n }, (_, i) => ({ value: `v${i}`, label: `Option ${i}` }));
  test('searchable above 8 options, when asked, or with onSearch', () => {
    expect(isSearchable(8)).toBe(false);
    expect(isSearchable(9)).toBe(true);
    expect(isSearchable(2, true)).toBe(true);
    expect(isSearchable(2, false, () => {})).toBe(true);
  });

  test('search in lower case over label and hint, trimmed', () => {
    const list = [{ value: 'a', label: 'Ёлка', hint: 'Winter' }, { value: 'b', label: 'Summer' }];
    expect(filterOptions(list, ' ёЛ ', 'ru').map((o) => o.value)).toEqual(['a']);
    expect(filterOptions(list, 'WINT', 'en').map((o) => o.value)).toEqual(['a']);
    expect(filterOptions(list, '', 'en')).toHaveLength(2);
  });

  test('above 60 options the list is wide enough for the longest label, at most 420', () => {
    expect(listMinWidth(options(60), 200)).toBe(200);
    const long = [...options(60), { value: 'x', label: 'x'.repeat(30) }];
    expect(listMinWidth(long, 200)).toBeCloseTo(30 * 7.6 + 60);
    expect(listMinWidth([...options(60), { value: 'y', label: 'y'.repeat(80) }], 200)).toBe(420);
  });

  test('MultiSelect with five values shows three and "+2"', () => {
    render(<MultiSelect values={['v0', 'v1', 'v2', 'v3', 'v4']} onChange={() => {}} options={options(5)} aria-label="tags" />);
    const box = screen.getByRole('combobox');
    expect(box.querySelectorAll('.kit-tag')).toHaveLength(3);
    expect(box.textContent).toContain('+2');
  });
});

describe('CodeInput', () => {
  function Code({ onComplete }: { onComplete(code: string): void }) {
    const [value, setValue] = useState('');
    return <CodeInput value={value} onChange={setValue} onComplete={onComplete} />;
  }

  test('digits only, at most six; a paste keeps its digits; the sixth digit completes once', () => {
    const complete = vi.fn();
    inEnglish(<Code onComplete={complete} />);
    const field = screen.getByRole('textbox', { name: 'Code from the app' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '1a2' } });
    expect(field.value).toBe('12');
    fireEvent.paste(field, { clipboardData: { getData: () => ' 34-56 789' } });
    expect(field.value).toBe('345678');
    expect(complete).toHaveBeenCalledExactlyOnceWith('345678');
    fireEvent.change(field, { target: { value: '34567' } });
    fireEvent.change(field, { target: { value: '345679' } });
    expect(complete).toHaveBeenLastCalledWith('345679');
    expect(document.querySelectorAll('.kit-code-cell')[5]!.textContent).toBe('9');
  });
});

describe('tooltip', () => {
  test('not for a touch; 450 ms after the mouse enters; describes the trigger and restores it', () => {
    vi.useFakeTimers();
    render(<Tooltip content="Hint"><button type="button" aria-describedby="own">t</button></Tooltip>);
    const trigger = screen.getByRole('button');
    fireEvent.pointerEnter(trigger, { pointerType: 'touch' });
    act(() => vi.advanceTimersByTime(1000));
    expect(trigger.getAttribute('aria-describedby')).toBe('own');
    fireEvent.pointerEnter(trigger, { pointerType: 'mouse' });
    act(() => vi.advanceTimersByTime(449));
    expect(trigger.getAttribute('aria-describedby')).toBe('own');
    act(() => vi.advanceTimersByTime(1));
    expect(trigger.getAttribute('aria-describedby')).toMatch(/^own \S+$/);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(trigger.getAttribute('aria-describedby')).toBe('own');
  });
});

describe('floating surface', () => {
  function Drop() {
    const [open, setOpen] = useState(false);
    const drop = useDropFloating({ open, onOpenChange: setOpen });
    return (
      <>
        <button type="button" ref={drop.refs.setReference} onClick={() => setOpen(true)}>open</button>
        <FloatingDrop drop={drop} data-testid="surface"><button type="button">item</button></FloatingDrop>
      </>
    );
  }

  test('takes no pointer until it is placed, so a press cannot land on it unseen', async () => {
    render(<Drop />);
    fireEvent.click(screen.getByRole('button', { name: 'open' }));
    const surface = screen.getByTestId('surface');
    expect(surface.style.opacity).toBe('0');
    expect(surface.style.pointerEvents).toBe('none');
    // The placing code's first fetch takes long on a loaded machine.
    await loadPlacement();
    await waitFor(() => expect(surface.style.transform).toMatch(/^translate\(/));
    expect(surface.style.opacity).toBe('');
    expect(surface.style.pointerEvents).toBe('');
  });
});

describe('context menu', () => {
  test('a link inside the area, and a menu function that answers nothing, leave the system menu', () => {
    const menu = vi.fn((request: { target: Element }) => (request.target.id === 'plain' ? null : { items: [{ label: 'Edit' }] }));
    render(<ContextMenu menu={menu}><div><a href="/x" id="link">link</a><span id="plain">plain</span><span id="own">own</span></div></ContextMenu>);
    const open = (id: string) => !fireEvent.contextMenu(document.getElementById(id)!);
    expect(open('link')).toBe(false);
    expect(menu).not.toHaveBeenCalled();
    expect(open('plain')).toBe(false);
    expect(open('own')).toBe(true);
    expect(menu).toHaveBeenLastCalledWith(expect.objectContaining({ keyboard: true, selection: '' }));
  });

  test('opened at a point, the menu is placed there and takes the pointer', async () => {
    render(<ContextMenu menu={() => ({ items: [{ label: 'Edit' }] })}><div id="area">area</div></ContextMenu>);
    fireEvent.pointerDown(document.getElementById('area')!, { pointerType: 'mouse' });
    fireEvent.contextMenu(document.getElementById('area')!, { clientX: 40, clientY: 30 });
    await Promise.all([loadMenuSurfaces(), loadPlacement()]);
    const surface = (await screen.findByRole('menu')).closest<HTMLElement>('.kit-drop')!;
    await waitFor(() => expect(surface.style.transform).toMatch(/^translate\(/));
    expect(surface.style.opacity).toBe('');
    expect(surface.style.pointerEvents).toBe('');
  });

  test('a press more than 2,000 ms before counts as no press; a touch press leaves the system menu', () => {
    vi.useFakeTimers();
    const menu = vi.fn(() => ({ items: [{ label: 'Edit' }] }));
    render(<ContextMenu menu={menu}><div id="area">area</div></ContextMenu>);
    const area = document.getElementById('area')!;
    fireEvent.pointerDown(area, { pointerType: 'touch' });
    expect(fireEvent.contextMenu(area)).toBe(true);
    fireEvent.pointerDown(area, { pointerType: 'mouse' });
    vi.advanceTimersByTime(2001);
    fireEvent.contextMenu(area);
    expect(menu).toHaveBeenLastCalledWith(expect.objectContaining({ keyboard: true }));
    fireEvent.pointerDown(area, { pointerType: 'mouse' });
    fireEvent.contextMenu(area);
    expect(menu).toHaveBeenLastCalledWith(expect.objectContaining({ keyboard: false }));
  });
});

describe('error state', () => {
  test('no retry without onRetry; an API error\'s request id with a copy button', () => {
    const error = new VelmorError({ status: 500, code: 'server_error', title: 'Server error', requestId: 'req-1' });
    const { rerender } = inEnglish(<ErrorState error={error} />);
    expect(screen.getByRole('alert').textContent).toContain('req-1');
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Copy' })).toBeTruthy();
    rerender(<I18nContext.Provider value={en}><ErrorState onRetry={() => {}} /></I18nContext.Provider>);
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toContain('give support the request ID');
    expect(screen.queryByText('Request ID')).toBeNull();
  });
});

test('width queries only', () => {
  expect(() => renderHook(() => useMediaQuery('(orientation: portrait)'))).toThrow();
  expect(() => renderHook(() => useMediaQuery('(min-width: 600px) and (max-width: 1023px)'))).not.toThrow();
});

describe('tab row', () => {
  test('follows the sizes of the tabs it has now and lets go of a tab that left', () => {
    const watched = new Set<Element>();
    vi.stubGlobal('ResizeObserver', class {
      observe(el: Element) { watched.add(el); }
      unobserve(el: Element) { watched.delete(el); }
      disconnect() { watched.clear(); }
    });
    const tabs = (names: string[]) => <TabRow nav>{names.map((n) => <a key={n} href={`#${n}`}>{n}</a>)}</TabRow>;
    const { container, rerender, unmount } = render(tabs(['a', 'b', 'c']));
    const row = container.querySelector('nav')!;
    const shown = () => new Set([row, ...row.children]);
    expect(watched).toEqual(shown());
    const gone = row.children[1]!;
    rerender(tabs(['a', 'c', 'd']));
    expect(watched.has(gone)).toBe(false);
    expect(watched).toEqual(shown());
    unmount();
    expect(watched.size).toBe(0);
  });
});
