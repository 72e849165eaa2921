import { describe, expect, it } from 'vitest';
import { hostileLetters, newsletter } from '../../../../standin/src/inbox/letters.js';
import { fillLetter } from './fill';
import { frameDocument, imageSources, letterDocument } from './letter';
import { decodeEntities, reclean } from './reclean';
import { letterViolations } from '../../../../tests/e2e/lib/letter_safety.mjs';

const origins = { api: 'https://api.test', images: 'http://127.0.0.1:9', stranger: 'http://localhost:9' };
const corpus = [...hostileLetters(origins), { subject: 'newsletter', html: newsletter(origins) }];

// Pieces chosen to break a naive pass: unclosed markup, odd quotes, stray brackets.
const broken = [
  '<', '<<a', '</', '</>', '<!', '<!--', '<!-- x', '<?php', '<a href="https://x', "<a href='", '<img src=', '<div a=b c="d',
  '<script>', '<svg><svg></svg>', '<noscript>', '<a/b c=d>', '<a =x onclick=y>', '<p\u0000onclick=y>', '&#99999999999;', '&',
  '<iframe><p>', '<plaintext>', '<a onclick', '<img/src=x/onerror=y>', '<a\nhref\n=\n"javascript:x">',
];

describe('reclean', () => {
  it.each(corpus.map((letter) => [letter.subject, letter.html]))('%s: nothing forbidden survives the browser parser', (_, html) => {
    const cleaned = reclean(html);
    expect(letterViolations(new DOMParser().parseFromString(letterDocument(cleaned, 'data:'), 'text/html'))).toEqual([]);
    // As the frame parses it: put into its empty document.
    const frame = new DOMParser().parseFromString(letterDocument('', 'data:'), 'text/html');
    expect(fillLetter(frame, cleaned)).toBe(true);
    expect(letterViolations(frame)).toEqual([]);
    // A second pass changes nothing a browser would act on.
    expect(letterViolations(new DOMParser().parseFromString(reclean(cleaned), 'text/html'))).toEqual([]);
  });

  it.each(broken)('never throws and stays clean on %j', (html) => {
    const cleaned = reclean(html);
    expect(letterViolations(new DOMParser().parseFromString(cleaned, 'text/html'))).toEqual([]);
    expect(cleaned.includes('<') ? /^(?:[^<]|<\/?[a-z][a-z0-9:-]*(?: [A-Za-z_:][\w:.-]*(?:="[^"<>]*")?)*>)*$/.test(cleaned) : true).toBe(true);
  });

  it.each([
    ['a script, an event attribute and a bad link', '<p onclick="x()">Hi<script>alert(1)</script> <a href="javascript:x">go</a></p>',
      '<p>Hi <a target="_blank" rel="noopener noreferrer nofollow">go</a></p>'],
    ['allowed links and images are kept and marked', '<a href=" HTTPS://x.test/a?b=1&amp;c=2 " target="_top" rel="opener">x</a><img src="data:image/png;base64,AA" loading="lazy">',
      '<a href=" HTTPS://x.test/a?b=1&amp;c=2 " target="_blank" rel="noopener noreferrer nofollow">x</a><img src="data:image/png;base64,AA" referrerpolicy="no-referrer" loading="eager">'],
    ['area and image carry the same address rule', '<map><area href="javascript:x"><area href="mailto:a@b.c"></map><image src="jav&#x61;script:x"><image src="blob:https://x/1">',
      '<map><area target="_blank" rel="noopener noreferrer nofollow"><area href="mailto:a@b.c" target="_blank" rel="noopener noreferrer nofollow"></map><image><image src="blob:https://x/1">'],
    ['a stray "<" is text; comments, declarations and "</>" go', 'a < b<!-- c --><!DOCTYPE x><?pi?></>d<!-->e<!--->f',
      'a &lt; bdef'],
    ['end tags close what they name; a lone one goes, "</br>" stays', '<div><b><i>x</div>y</b></span></br>', '<div><b><i>x</div>y<br>'],
    ['raw text and subtrees go with their content', '<style>p{}</style><form><form>x</form>y</form>z<svg/>w<textarea></p></textarea>v',
      'zwv'],
    ['attribute values are re-quoted', `<p title='a"b<c>' data-x=1 1bad=2 -x=3 .y=4>`, '<p title="a&quot;b&lt;c&gt;" data-x="1">'],
    ['banned attributes go', '<a href="http://x" ping="http://p" srcset="s"><td background="b"></td></a>',
      '<a href="http://x" target="_blank" rel="noopener noreferrer nofollow"><td></td></a>'],
  ])('%s', (_, html, expected) => {
    expect(reclean(html)).toBe(expected);
  });

  it.each([
    ['&#106;&#X61;&colon;&SOL;&Period;&nbsp;&apos;', 'ja:/.\u00a0\''],
    ['&#0;&#1114112;&#x110000;&#99999999999;', '\ufffd\ufffd\ufffd\ufffd'],
    ['&Tab;&unknown;&amp', '&Tab;&unknown;&amp'],
  ])('decodes %j', (text, expected) => {
    expect(decodeEntities(text)).toBe(expected);
  });
});

describe('imageSources', () => {
  it.each([
    ["img-src 'self' data: https://cdn.test http://127.0.0.1:8080", "https://api.test data: https://cdn.test http://127.0.0.1:8080"],
    ["sandbox; default-src 'none'; IMG-SRC 'SELF' BLOB:", 'https://api.test blob: data:'],
    ["img-src https://cdn.test/path https://u@cdn.test https://*.cdn.test ftp://x.test 'unsafe-inline' * https: https://a.test;x", 'https://a.test data:'],
    ["img-src https://a.test'; script-src * https://b.test\" javascript:x", 'data:'],
    [null, 'data:'],
    ["default-src https://x.test", 'data:'],
  ])('%j → %j', (policy, expected) => {
    expect(imageSources(policy, 'https://api.test')).toBe(expected);
  });

  it('the letter policy holds only the sources given', () => {
    const parsed = new DOMParser().parseFromString(frameDocument('<p>x</p>', imageSources("img-src 'self'", 'https://api.test')), 'text/html');
    const policies = [...parsed.head.querySelectorAll('meta[http-equiv="Content-Security-Policy"]')].map((m) => m.getAttribute('content'));
    expect(policies).toEqual([
      "script-src 'none'; object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'",
      "default-src 'none'; img-src https://api.test data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'",
    ]);
    expect(parsed.head.firstElementChild?.getAttribute('http-equiv')).toBe('Content-Security-Policy');
    expect(parsed.getElementById('velmor-letter')?.innerHTML).toBe('<p>x</p>');
  });
});
