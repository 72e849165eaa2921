// A server on the development build's API origin, https://localhost:47443, with the development
// certificate (scripts/dev-ca.sh), listening on both loopback addresses. It speaks HTTP/2 and
// HTTP/1.1, and WebSocket on HTTP/1.1.
//
//   GET  /v1/echo, POST /v1/echo   what it received: {method, target, headers, body}
//   GET  /v1/bytes?size=N          N bytes of `pattern`
//   POST /v1/upload                {length, sha256} of the body
//   GET  /v1/slow                  ten bytes, then nothing until the client goes away
//   WS   /v1/realtime              echoes text; the text "binary:HEX" is answered with those bytes
//                                  as a binary frame; "flood:{count, size}" is answered with
//                                  `count` text frames {"n", "pad"}, `pad` of `size` bytes, as
//                                  fast as the client takes them; picks "velmor.v1" when offered
// What clients did is kept in `seen`: {slow: requests to /v1/slow that the client left,
// closes: [the Close code of each socket that ended], flood: {sent, waits} of the last flood,
// waits counting the times its writes had to wait for the client}; `connections()` counts open
// connections.
// A port still held by another test's server is waited for.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http2 from 'node:http2';
import { join } from 'node:path';
import { WebSocketServer } from 'ws';
import { pattern, readBody } from '../../peers/bodies.mjs';
import { ROOT } from './session.mjs';
import { holdDevOrigin } from './standin.mjs';

export const ORIGIN = 'https://localhost:47443';
const PORT = 47443;

export function patternSha256(size) {
  const hash = createHash('sha256');
  for (let offset = 0; offset < size; offset += 1 << 20) hash.update(pattern(offset, Math.min(1 << 20, size - offset)));
  return hash.digest('hex');
}

const seen = { slow: 0, closes: [], flood: null };

// Sends while the socket's own buffer holds less than a few frames, then waits for it to drain:
// a client that stops reading stops the flood.
async function flood(ws, { count, size }) {
  const stats = (seen.flood = { sent: 0, waits: 0 });
  for (let n = 0; n < count && ws.readyState === ws.OPEN; n++) {
    const frame = JSON.stringify({ n, pad: 'ж'.repeat(size / 2) });
    if (ws.bufferedAmount < 4 * size) {
      ws.send(frame);
    } else {
      stats.waits += 1;
      await new Promise((sent) => ws.send(frame, sent));
    }
    stats.sent = n + 1;
  }
}

async function handle(req, res) {
  const url = new URL(req.url, ORIGIN);
  const json = (value) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(value));
  };
  switch (url.pathname) {
    case '/v1/echo': {
      const body = await readBody(req);
      const headers = Object.fromEntries(Object.entries(req.headers).filter(([name]) => !name.startsWith(':')));
      json({ method: req.method, target: req.url, headers, body: body.text });
      return;
    }
    case '/v1/bytes': {
      const size = Number(url.searchParams.get('size') ?? 0);
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(size) });
      for (let sent = 0; sent < size; ) {
        const n = Math.min(1 << 18, size - sent);
        const more = res.write(pattern(sent, n));
        sent += n;
        if (!more) await new Promise((r) => res.once('drain', r));
        if (res.destroyed) return;
      }
      res.end();
      return;
    }
    case '/v1/slow': {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.write(Buffer.alloc(10, 1));
      await new Promise((r) => res.once('close', r));
      seen.slow += 1;
      return;
    }
    case '/v1/upload': {
      const { length, sha256 } = await readBody(req);
      json({ length, sha256, type: req.headers['content-type'] ?? null });
      return;
    }
    default:
      res.writeHead(404);
      res.end('not found');
  }
}

function serve(req, res) {
  res.on('error', () => {});
  handle(req, res).catch((e) => {
    if (!res.headersSent) res.writeHead(500);
    res.end(String(e));
  });
}

function listenOnce(server, host) {
  return new Promise((resolve, reject) => {
    server.once('error', (e) => reject(Object.assign(new Error(`cannot listen on ${host}:${PORT} (${e.code}); is the stand-in running?`), { code: e.code })));
    server.listen(PORT, host, resolve);
  });
}

/** Starts the server once it holds the origin (as the stand-in does); resolves with its `close()`. */
export async function startOrigin() {
  const release = await holdDevOrigin();
  try {
    return await serveOrigin(release);
  } catch (e) {
    await release();
    throw e;
  }
}

async function serveOrigin(release) {
  const tls = {
    cert: readFileSync(join(ROOT, '.dev', 'localhost.pem')),
    key: readFileSync(join(ROOT, '.dev', 'localhost.key')),
  };
  const sockets = new WebSocketServer({
    noServer: true,
    handleProtocols: (offered) => (offered.has('velmor.v1') ? 'velmor.v1' : false),
  });
  sockets.on('connection', (ws) => {
    ws.on('error', () => {});
    ws.on('close', (code) => seen.closes.push(code));
    ws.on('message', (data, binary) => {
      const text = data.toString();
      if (!binary && text.startsWith('flood:')) flood(ws, JSON.parse(text.slice('flood:'.length))).catch(() => {});
      else if (!binary && text.startsWith('binary:')) ws.send(Buffer.from(text.slice('binary:'.length), 'hex'));
      else ws.send(data, { binary });
    });
  });
  const connections = new Set();
  const servers = ['127.0.0.1', '::1'].map(() => {
    const server = http2.createSecureServer({ ...tls, allowHTTP1: true }, serve);
    server.on('upgrade', (req, socket, head) => {
      socket.on('error', () => {});
      if (new URL(req.url, ORIGIN).pathname !== '/v1/realtime') return socket.destroy();
      sockets.handleUpgrade(req, socket, head, (ws) => sockets.emit('connection', ws, req));
    });
    server.on('secureConnection', (socket) => {
      connections.add(socket);
      socket.once('close', () => connections.delete(socket));
    });
    return server;
  });
  // The origin's lock is held: the port is ours.
  await listenOnce(servers[0], '127.0.0.1');
  await listenOnce(servers[1], '::1');
  seen.slow = 0;
  seen.closes.length = 0;
  seen.flood = null;
  return {
    seen,
    connections: () => connections.size,
    close: async () => {
      for (const client of sockets.clients) client.terminate();
      for (const socket of connections) socket.destroy();
      await Promise.all(servers.map((server) => new Promise((r) => server.close(r))));
      await release();
    },
  };
}
