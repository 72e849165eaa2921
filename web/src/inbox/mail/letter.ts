// A letter's HTML as the frame shows it: fetched, cleaned, and wrapped in a document whose own
// policy lets in nothing but images from the sources the server named.

import { API_BASE, apiFetch, VelmorError } from '../../core/api';
import { readProblem } from '../../core/api/problems';
import { LETTER_ID } from './fill';
import { reclean } from './reclean';

const ORIGIN = /^https?:\/\/(?:[a-z0-9-]+(?:\.[a-z0-9-]+)*|\[[0-9a-f:.]+\])(?::\d{1,5})?$/i;

/** An http(s) origin written exactly as one (no path, user, wildcard or stray character), else null. */
function exactOrigin(token: string): string | null {
  if (!ORIGIN.test(token)) return null;
  let url: URL;
  try {
    url = new URL(token);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return url.origin.toLowerCase() === token.toLowerCase() ? url.origin : null;
}

/**
 * The image sources a letter may load, from the answer's policy: "'self'" as the API origin,
 * "data:", "blob:" and exact http(s) origins; "data:" always. Nothing else reaches the policy text.
 */
export function imageSources(policy: string | null, apiOrigin: string): string {
  const sources = new Set<string>();
  const directive = (policy ?? '').split(/[;,]/).map((part) => part.trim().split(/\s+/))
    .find((words) => words[0]?.toLowerCase() === 'img-src');
  for (const token of directive?.slice(1) ?? []) {
    const lower = token.toLowerCase();
    if (lower === "'self'") {
      const origin = exactOrigin(apiOrigin);
      if (origin) sources.add(origin);
    } else if (lower === 'data:' || lower === 'blob:') sources.add(lower);
    else {
      const origin = exactOrigin(token);
      if (origin) sources.add(origin);
    }
  }
  sources.add('data:');
  return [...sources].join(' ');
}

const attribute = (value: string) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const LETTER_STYLE = [
  'html,body{margin:0;padding:0;background:transparent}',
  'body{font:14px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:rgb(26,43,59);overflow-wrap:anywhere;word-break:break-word}',
  `#${LETTER_ID}{padding:2px 0}`,
  'a{color:rgb(31,111,235)}',
  'img{max-width:100%;height:auto}',
  'table{max-width:100%}',
  'blockquote{margin:8px 0;padding:0 0 0 12px;border-left:3px solid rgb(196,205,213);color:rgb(71,88,103)}',
  'pre{white-space:pre-wrap}',
  '@media (max-width:480px){table{width:auto!important;min-width:0!important}td,th{width:auto!important}}',
].join('');

function policyOf(sources: string): string {
  return `default-src 'none'; img-src ${sources}; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'`;
}

function page(head: string, body: string): string {
  return `<!doctype html><html><head>${head}<style>${LETTER_STYLE}</style></head><body><div id="${LETTER_ID}">${body}</div></body></html>`;
}

/** The complete letter page; `body` is already cleaned. */
export function letterDocument(body: string, sources: string): string {
  return page(
    `<meta http-equiv="Content-Security-Policy" content="${attribute(policyOf(sources))}">`
      + '<meta name="referrer" content="no-referrer"><meta charset="utf-8">',
    body,
  );
}

/** The letter page for a frame given its document inline: a second, fixed policy goes first. */
export function frameDocument(body: string, sources: string): string {
  return page(
    `<meta http-equiv="Content-Security-Policy" content="script-src 'none'; object-src 'none'; frame-src 'none'; form-action 'none'; base-uri 'none'">`
      + `<meta http-equiv="Content-Security-Policy" content="${attribute(policyOf(sources))}">`
      + '<meta name="viewport" content="width=device-width, initial-scale=1"><meta name="referrer" content="no-referrer"><meta charset="utf-8">',
    body,
  );
}

export interface LetterHtml {
  /** The cleaned body. */
  html: string;
  sources: string;
}

export async function fetchLetterHtml(pid: string, cid: string, mid: string, signal?: AbortSignal): Promise<LetterHtml> {
  const path = [pid, 'conversations', cid, 'messages', mid].map((part, i) => (i % 2 === 0 ? encodeURIComponent(part) : part)).join('/');
  const response = await apiFetch(`${API_BASE}/v1/projects/${path}/html`, { headers: { accept: 'text/html' }, ...(signal ? { signal } : {}) });
  if (!response.ok) {
    const problem = await readProblem(response);
    throw new VelmorError({
      status: response.status, code: problem.code, title: problem.title, detail: problem.detail, requestId: problem.request_id, body: problem,
    });
  }
  const text = await response.text();
  return { html: reclean(text), sources: imageSources(response.headers.get('content-security-policy'), API_BASE) };
}
