import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FRAME_SANDBOX, HtmlFrame } from './HtmlFrame';

afterEach(() => vi.restoreAllMocks());

describe('HtmlFrame', () => {
  it('has exactly its sandbox before it joins the document, and another letter gets another frame', () => {
    // Each frame as it is put into the page: its sandbox and whether a document was already named.
    const joined: { sandbox: string | null; document: boolean }[] = [];
    const append = Node.prototype.appendChild;
    vi.spyOn(Node.prototype, 'appendChild').mockImplementation(function (this: Node, node) {
      if (node instanceof HTMLIFrameElement) joined.push({ sandbox: node.getAttribute('sandbox'), document: node.hasAttribute('src') || node.hasAttribute('srcdoc') });
      return append.call(this, node) as never;
    });
    const props = { sources: 'data:', title: 'Email: x', height: 100, onHeight() {} };
    const { container, rerender } = render(<HtmlFrame html="<p>a</p>" {...props} />);
    const first = container.querySelector('iframe')!;
    rerender(<HtmlFrame html="<p>b</p>" {...props} />);
    const second = container.querySelector('iframe')!;
    expect(FRAME_SANDBOX).toBe('allow-same-origin allow-popups allow-popups-to-escape-sandbox');
    expect(joined).toEqual([{ sandbox: FRAME_SANDBOX, document: true }, { sandbox: FRAME_SANDBOX, document: true }]);
    expect(second).not.toBe(first);
    expect(first.isConnected).toBe(false);
    expect(container.querySelectorAll('iframe')).toHaveLength(1);
    expect(second.getAttribute('sandbox')).toBe(FRAME_SANDBOX);
    expect(second.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(second.getAttribute('title')).toBe('Email: x');
  });
});
