// Attachment links on the stand-in's own origin (the page's image policy admits only the API
// origin): short-lived, one per ask, made stale through the control API.

import { randomBytes } from 'node:crypto';
import { json, notFound, type Reply } from '../reply.js';
import type { State } from '../state.js';
import { viewerOf } from './routes.js';

interface Link {
  kind: string;
  variant: string;
  name: string;
  /** Whole seconds of sound for a track, as long as the attachment says (a player can be paused mid-way). */
  seconds: number;
  expiresAt: number;
}

const LINK_TTL_MS = 300_000;
const links = new Map<string, Link>();

/** Every link given so far stops working: the page must ask again. */
export function staleLinks(): number {
  const count = links.size;
  links.clear();
  return count;
}

// A 4×3 light-blue PNG and a silent WAV: small real files of their types.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFElEQVR4nGNk2P+fAQkwMTCgAgBWsQILPXvBcAAAAABJRU5ErkJggg==', 'base64');
function wav(seconds = 1, rate = 8000): Buffer {
  const data = rate * seconds;
  const out = Buffer.alloc(44 + data);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + data, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate, 28);
  out.writeUInt16LE(1, 32);
  out.writeUInt16LE(8, 34);
  out.write('data', 36);
  out.writeUInt32LE(data, 40);
  out.fill(128, 44);
  return out;
}

/** The origin the request came to: the development origin is https on its fixed port, the rest plain http. */
function originOf(headers: Record<string, unknown>): string {
  const host = typeof headers.host === 'string' ? headers.host : '127.0.0.1';
  return `${host.endsWith(':47443') ? 'https' : 'http'}://${host}`;
}

type Handler = (context: { params: Record<string, string>; query: URLSearchParams; headers: Record<string, unknown>; state: State; user: { id: string }; now?: number }) => Reply;
type Register = (method: string, template: string, scope: 'bearer' | 'public', handler: Handler) => void;

export function inboxMediaRoutes(route: Register): void {
  route('GET', '/v1/projects/{project_id}/conversations/{conversation_id}/messages/{message_id}/attachments/{attachment_id}/link', 'bearer',
    ({ params, query, headers, state, user }) => {
      const pid = params.project_id!;
      const model = state.inbox(pid);
      const conv = model.find(params.conversation_id!, viewerOf(state, pid, user.id));
      const message = conv ? (model.messages.get(conv.id) ?? []).find((m) => m.id === params.message_id) : undefined;
      const attachment = message?.attachments.find((a) => a.id === params.attachment_id);
      if (!attachment || attachment.state !== 'ready') return notFound('No such attachment');
      const variant = query.get('variant') ?? 'original';
      const variants = ['original', ...(Array.isArray(attachment.variants) ? attachment.variants as string[] : [])];
      if (!variants.includes(variant)) return notFound('No such variant');
      const token = randomBytes(18).toString('base64url');
      const seconds = typeof attachment.duration_ms === 'number' ? Math.min(60, Math.max(1, Math.round(attachment.duration_ms / 1000))) : 1;
      links.set(token, {
        kind: String(attachment.kind ?? 'document'), variant, name: String(attachment.file_name ?? 'file'), seconds, expiresAt: Date.now() + LINK_TTL_MS,
      });
      return json({ url: `${originOf(headers)}/v1/media/${token}` });
    });

  route('GET', '/v1/media/{token}', 'public', ({ params }) => {
    const link = links.get(params.token!);
    if (!link || link.expiresAt < Date.now()) return notFound('The link has expired');
    const picture = ['photo', 'sticker'].includes(link.kind) || link.variant === 'preview' || link.variant === 'poster';
    if (picture) return { status: 200, headers: { 'content-type': 'image/png', 'cache-control': 'no-store' }, body: PNG };
    if (['voice', 'audio', 'recording'].includes(link.kind)) return { status: 200, headers: { 'content-type': 'audio/wav' }, body: wav(link.seconds) };
    return { status: 200, headers: { 'content-type': 'application/octet-stream', 'content-disposition': `attachment; filename="${link.name.replace(/[^\w.-]/g, '_')}"` }, body: Buffer.from(`Velmor sample file ${link.name}\n`) };
  });
}
