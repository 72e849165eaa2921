// A loopback HTTPS server for the native tests. One listener speaks HTTP/2 and HTTP/1.1 (ALPN),
// a second one HTTP/1.1 only (raw status lines and headers). Prints one JSON line with
// both ports once it listens.
//
//   node https_server.mjs --cert server.pem --key server.key
//
// Routes (query parameters in brackets):
//   /echo, /v1/...     what the server received: method, target, headers, version, body, connection
//   /count             how many requests the server has had, this one included
//   /status [code, reason]
//   /headers           a fixed set of raw headers (set-cookie, grouped names, Latin-1 bytes)
//   /gzip [size, fill] a gzip-encoded body of `size` bytes; fill=zero: all zero (it packs about 1,000 to 1)
//   /bytes [size, chunk, delay, break, length, fill]   `size` bytes in chunks, optionally slow, with a
//                      Content-Length (length=1), the connection broken after `break` bytes
//   /redirect [n, status, to]   n more redirects within the server, then /echo; `to` redirects there
//   /sink              reads the body and answers its length
//   /switch            answers 101 without being asked to switch (HTTP/1.1 listener)
//   /hang              never answers
import fs from 'node:fs';
import http2 from 'node:http2';
import https from 'node:https';
import zlib from 'node:zlib';
import { pattern, readBody } from './bodies.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const tls = { cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) };

let nextConnection = 1;
let requests = 0;
const connectionIds = new WeakMap();
function connectionOf(req) {
  const key = req.stream ? req.stream.session : req.socket;
  if (!connectionIds.has(key)) connectionIds.set(key, nextConnection++);
  return connectionIds.get(key);
}

function breakConnection(req) {
  if (req.stream) req.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR);
  else req.socket.destroy();
}

async function handle(req, res) {
  const url = new URL(req.url, 'https://localhost');
  const q = (name, fallback) => url.searchParams.get(name) ?? fallback;
  res.on('error', () => {});
  requests++;
  const path = url.pathname.startsWith('/v1/') ? '/echo' : url.pathname;
  switch (path) {
    case '/count':
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ requests }));
      return;
    case '/echo': {
      const body = await readBody(req);
      const reply = JSON.stringify({
        method: req.method,
        target: req.url,
        version: req.httpVersion,
        headers: req.rawHeaders.reduce((pairs, v, i, all) => (i % 2 ? pairs : [...pairs, [v, all[i + 1]]]), []),
        body,
        connection: connectionOf(req),
      });
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(reply);
      return;
    }
    case '/status': {
      const code = Number(q('code', '200'));
      if (req.stream) res.writeHead(code);
      else res.writeHead(code, q('reason', 'Whatever'));
      res.end([204, 205, 304].includes(code) ? undefined : 'status body');
      return;
    }
    case '/headers': {
      // Raw pairs, in this order, on the HTTP/1.1 listener.
      res.writeHead(200, [
        'set-cookie', 'a=1',
        'x-b', '1',
        'Set-Cookie', 'b=2',
        'X-A', 'first',
        'x-b', '2',
        'x-latin', '\u00e9',
        'content-length', '2',
      ]);
      res.end('ok');
      return;
    }
    case '/gzip': {
      const size = Number(q('size', '100000'));
      const packed = zlib.gzipSync(q('fill', '') === 'zero' ? Buffer.alloc(size) : pattern(0, size));
      res.writeHead(200, {
        'content-encoding': 'gzip',
        'content-length': String(packed.length),
        'x-accept-encoding': req.headers['accept-encoding'] ?? '',
      });
      res.end(packed);
      return;
    }
    case '/bytes': {
      const size = Number(q('size', '1024'));
      const chunk = Number(q('chunk', '65536'));
      const delay = Number(q('delay', '0'));
      const breakAt = q('break', null) === null ? -1 : Number(q('break'));
      // fill=same: one chunk's bytes again and again (fast enough for the benchmark)
      const same = q('fill', '') === 'same' ? pattern(0, chunk) : null;
      const headers = { 'content-type': 'application/octet-stream', 'x-connection': String(connectionOf(req)) };
      if (q('length', '1') === '1') headers['content-length'] = String(size);
      res.writeHead(200, headers);
      let sent = 0;
      const limit = breakAt >= 0 ? breakAt : size;
      while (sent < limit) {
        const n = Math.min(chunk, limit - sent);
        const ok = res.write(same ? same.subarray(0, n) : pattern(sent, n));
        sent += n;
        if (delay) await new Promise((r) => setTimeout(r, delay));
        else if (!ok) await new Promise((r) => res.once('drain', r));
        if (res.destroyed) return;
      }
      if (breakAt >= 0) {
        // Let the bytes leave before the connection breaks.
        await new Promise((r) => setTimeout(r, 50));
        breakConnection(req);
      } else {
        res.end();
      }
      return;
    }
    case '/redirect': {
      const n = Number(q('n', '0'));
      const status = Number(q('status', '302'));
      const to = q('to', null);
      await readBody(req);
      const next = to ?? (n > 0 ? `/redirect?n=${n - 1}&status=${status}` : '/echo');
      res.writeHead(status, { location: next });
      res.end();
      return;
    }
    case '/sink': {
      let length = 0;
      for await (const chunk of req) length += chunk.length;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ length }));
      return;
    }
    case '/switch':
      // A protocol switch nobody asked for, written raw (HTTP/1.1 listener only).
      req.socket.end('HTTP/1.1 101 Switching Protocols\r\nconnection: upgrade\r\nupgrade: velmor-test\r\n\r\n');
      return;
    case '/hang':
      req.on('close', () => res.destroy());
      return;
    default:
      res.writeHead(404);
      res.end('not found');
  }
}

function serve(req, res) {
  handle(req, res).catch((e) => {
    if (!res.headersSent) res.writeHead(500);
    res.end(String(e));
  });
}

const both = http2.createSecureServer({ ...tls, allowHTTP1: true }, serve);
const h1 = https.createServer(tls, serve);

await Promise.all([both, h1].map((s) => new Promise((r) => s.listen(0, '127.0.0.1', r))));
process.stdout.write(JSON.stringify({ port: both.address().port, http1: h1.address().port }) + '\n');
process.on('SIGTERM', () => process.exit(0));
