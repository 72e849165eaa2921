// A letter's HTML made safe to draw: one pass over the text with a stack of open elements. What
// comes out holds only tags written here, so the browser's parser cannot read it another way.

/** Dropped as a tag; their content stays. */
const DROPPED = new Set(['html', 'head', 'body', 'embed', 'frame', 'input', 'link', 'meta', 'base', 'source', 'track']);
/** Removed with their text, up to the matching end tag. */
const RAW = new Set(['script', 'style', 'iframe', 'textarea', 'title', 'xmp', 'noembed', 'noframes', 'plaintext']);
/** Removed with everything inside, nested ones counted. */
const SUBTREE = new Set(['frameset', 'object', 'applet', 'form', 'button', 'select', 'option', 'svg', 'math', 'noscript',
  'template', 'audio', 'video']);
const VOID = new Set(['area', 'br', 'col', 'hr', 'img', 'param', 'wbr']);
const LINKS = new Set(['a', 'area']);
const BANNED_ATTRIBUTES = new Set(['srcset', 'formaction', 'action', 'background', 'ping']);

const TAG_NAME = /^[a-z][a-z0-9:-]*$/;
const ATTRIBUTE_NAME = /^[A-Za-z_:][A-Za-z0-9_:.-]*$/;
const HREF_SCHEMES = /^(?:https?:|mailto:)/i;
const SRC_SCHEMES = /^(?:https?:|data:image\/|blob:)/i;

const NAMED: Record<string, string> = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', colon: ':', sol: '/', period: '.',
};

/** Decodes the few named entities above (any case) and numeric ones; other names stay as written. */
export function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z]+);/g, (whole, body: string) => {
    if (body[0] !== '#') return NAMED[body.toLowerCase()] ?? whole;
    const hex = body[1] === 'x' || body[1] === 'X';
    const digits = body.slice(hex ? 2 : 1).replace(/^0+(?=.)/, '');
    // Parsed only when short enough to be a real code point; longer runs are out of range.
    const code = digits.length > 8 ? Infinity : parseInt(digits, hex ? 16 : 10);
    return code >= 1 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
  });
}

const isLetter = (c: string | undefined) => c !== undefined && /[A-Za-z]/.test(c);
// Character codes, not one-letter strings: a long letter would make one string per character read.
const SLASH = 47;
const EQUALS = 61;
const GT = 62;
/** Tab, line feed, form feed, carriage return or space. */
const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;
const QUOTED = /["<>]/g;
const QUOTES: Record<string, string> = { '"': '&quot;', '<': '&lt;', '>': '&gt;' };
const quoted = (value: string) => value.replace(QUOTED, (c) => QUOTES[c]!);

interface Tag {
  name: string;
  attributes: [string, string | null][];
  selfClosing: boolean;
  end: number;
}

/** Reads the tag whose name starts at `start`, as the browser's tokenizer does; `end` is after ">". */
function readTag(html: string, start: number): Tag {
  const length = html.length;
  const code = (at: number) => html.charCodeAt(at);
  let i = start;
  while (i < length && !isSpace(code(i)) && code(i) !== SLASH && code(i) !== GT) i += 1;
  const name = html.slice(start, i).toLowerCase();
  const attributes: [string, string | null][] = [];
  let selfClosing = false;
  while (i < length) {
    const c = code(i);
    if (c === GT) return { name, attributes, selfClosing, end: i + 1 };
    if (isSpace(c)) {
      i += 1;
      continue;
    }
    if (c === SLASH) {
      i += 1;
      selfClosing = code(i) === GT;
      continue;
    }
    selfClosing = false;
    // The first character is taken even when it is "=", as the browser does.
    const nameStart = i;
    i += 1;
    while (i < length && !isSpace(code(i)) && code(i) !== SLASH && code(i) !== GT && code(i) !== EQUALS) i += 1;
    const attribute = html.slice(nameStart, i);
    let j = i;
    while (isSpace(code(j))) j += 1;
    if (code(j) !== EQUALS) {
      attributes.push([attribute, null]);
      continue;
    }
    j += 1;
    while (isSpace(code(j))) j += 1;
    const quote = html[j];
    if (quote === '"' || quote === "'") {
      const close = html.indexOf(quote, j + 1);
      const stop = close < 0 ? length : close;
      attributes.push([attribute, html.slice(j + 1, stop)]);
      i = close < 0 ? length : close + 1;
    } else {
      let k = j;
      while (k < length && !isSpace(code(k)) && code(k) !== GT) k += 1;
      attributes.push([attribute, html.slice(j, k)]);
      i = k;
    }
  }
  return { name, attributes, selfClosing, end: length };
}

function allowedAddress(value: string, schemes: RegExp): boolean {
  return schemes.test((value.includes('&') ? decodeEntities(value) : value).trim());
}

function cleanTag(tag: Tag): string {
  let out = `<${tag.name}`;
  for (const [raw, value] of tag.attributes) {
    const name = raw.toLowerCase();
    if (!ATTRIBUTE_NAME.test(raw) || name.startsWith('on') || BANNED_ATTRIBUTES.has(name)) continue;
    // Addresses are checked on every element: "area" and "image" (an "img" to the parser) too.
    if (name === 'href' && !allowedAddress(value ?? '', HREF_SCHEMES)) continue;
    if (name === 'src' && !allowedAddress(value ?? '', SRC_SCHEMES)) continue;
    // The browser keeps the first of repeated attributes: ours must not come after the letter's.
    if (LINKS.has(tag.name) && (name === 'target' || name === 'rel')) continue;
    if (tag.name === 'img' && (name === 'referrerpolicy' || name === 'loading')) continue;
    out += value === null ? ` ${name}` : ` ${name}="${quoted(value)}"`;
  }
  // A new window for every link: in the program no listener runs inside the letter's script-less
  // frame (WebKit), and the shell hands what a new window asks for to the system's browser.
  if (LINKS.has(tag.name)) out += ' target="_blank" rel="noopener noreferrer nofollow"';
  if (tag.name === 'img') out += ' referrerpolicy="no-referrer" loading="eager"';
  return `${out}>`;
}

/** Where the first end tag named `name` at or after `from` starts and ends, or null. */
function endTagAfter(html: string, name: string, from: number): { start: number; end: number } | null {
  const pattern = new RegExp(`</${name}(?=[\\s/>]|$)`, 'gi');
  pattern.lastIndex = from;
  const found = pattern.exec(html);
  if (!found) return null;
  const close = html.indexOf('>', found.index);
  return { start: found.index, end: close < 0 ? html.length : close + 1 };
}

/** Skips a subtree element opened before `from`: nested ones of the same name are counted. */
function subtreeEnd(html: string, name: string, from: number): number {
  const pattern = new RegExp(`<(/?)${name}(?=[\\s/>]|$)`, 'gi');
  pattern.lastIndex = from;
  let depth = 1;
  for (let found = pattern.exec(html); found; found = pattern.exec(html)) {
    const tag = readTag(html, found.index + 1 + found[1]!.length);
    if (found[1]) depth -= 1;
    else if (!tag.selfClosing || (name !== 'svg' && name !== 'math')) depth += 1;
    pattern.lastIndex = tag.end;
    if (depth === 0) return tag.end;
  }
  return html.length;
}

/** Skips a comment, declaration or processing instruction at `i` ("<!", "<?" or "</"). */
function skipMarkup(html: string, i: number): number {
  if (html.startsWith('<!--', i)) {
    if (html.startsWith('<!-->', i)) return i + 5;
    if (html.startsWith('<!--->', i)) return i + 6;
    const ends = [html.indexOf('-->', i + 4), html.indexOf('--!>', i + 4)].filter((n) => n >= 0);
    if (ends.length === 0) return html.length;
    const end = Math.min(...ends);
    return end + (html.startsWith('-->', end) ? 3 : 4);
  }
  const close = html.indexOf('>', i + 2);
  return close < 0 ? html.length : close + 1;
}

export function reclean(html: string): string {
  let out = '';
  const stack: string[] = [];
  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf('<', i);
    if (lt < 0) {
      out += html.slice(i);
      break;
    }
    out += html.slice(i, lt);
    const next = html[lt + 1];
    const closing = next === '/' && isLetter(html[lt + 2]);
    if (!isLetter(next) && !closing) {
      if (next === '!' || next === '?' || next === '/') i = skipMarkup(html, lt);
      else {
        out += '&lt;';
        i = lt + 1;
      }
      continue;
    }
    const tag = readTag(html, lt + (closing ? 2 : 1));
    i = tag.end;
    const name = tag.name;
    if (!TAG_NAME.test(name)) continue;
    if (closing) {
      const open = stack.lastIndexOf(name);
      if (open >= 0) {
        stack.length = open;
        out += `</${name}>`;
      } else if (name === 'br') out += '<br>';
      continue;
    }
    if (DROPPED.has(name)) continue;
    if (RAW.has(name)) {
      if (name === 'plaintext') break;
      const end = endTagAfter(html, name, i);
      i = end ? end.end : html.length;
      continue;
    }
    if (SUBTREE.has(name)) {
      if (!(tag.selfClosing && (name === 'svg' || name === 'math'))) i = subtreeEnd(html, name, i);
      continue;
    }
    out += cleanTag(tag);
    if (!VOID.has(name)) stack.push(name);
  }
  return out;
}
