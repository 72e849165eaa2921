// A loopback HTTPS update server for the update tests. It answers from a routes file, read again
// on every request, so a test changes what it serves by rewriting the file. Prints one JSON line
// with its port once it listens.
//
//   node update_server.mjs --cert server.pem --key server.key --routes routes.json [--port N]
//
// routes.json maps a path to an answer:
//   { "status": 200, "headers": {...}, "json": <value> | "text": "..." | "file": "/path",
//     "length": true,     Content-Length sent (default true)
//     "chunk": 65536,     bytes per write, "delay": ms between writes
//     "cut": n }          the connection broken after n bytes of the body
// GET /_log answers the requests so far: [{ path, acceptEncoding }].
import fs from 'node:fs';
import https from 'node:https';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const log = [];

async function handle(req, res) {
  const path = new URL(req.url, 'https://localhost').pathname;
  if (path === '/_log') {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(log));
    return;
  }
  log.push({ path, acceptEncoding: req.headers['accept-encoding'] ?? null });
  const routes = JSON.parse(fs.readFileSync(args.routes, 'utf8'));
  const route = routes[path];
  if (!route) {
    res.writeHead(404);
    res.end('not found');
    return;
  }
  let body = Buffer.alloc(0);
  if (route.json !== undefined) body = Buffer.from(JSON.stringify(route.json));
  else if (route.text !== undefined) body = Buffer.from(route.text);
  else if (route.file !== undefined) body = fs.readFileSync(route.file);
  const headers = { ...(route.headers ?? {}) };
  if (route.length !== false) headers['content-length'] = String(body.length);
  res.writeHead(route.status ?? 200, headers);
  res.flushHeaders();
  const end = route.cut ?? body.length;
  const chunk = route.chunk ?? 65536;
  for (let sent = 0; sent < end; sent += chunk) {
    const ok = res.write(body.subarray(sent, Math.min(end, sent + chunk)));
    if (route.delay) await new Promise((r) => setTimeout(r, route.delay));
    else if (!ok) await new Promise((r) => res.once('drain', r));
    if (res.destroyed) return;
  }
  if (route.cut !== undefined) {
    await new Promise((r) => setTimeout(r, 50));
    req.socket.destroy();
  } else {
    res.end();
  }
}

const server = https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) }, (req, res) => {
  res.on('error', () => {});
  handle(req, res).catch((e) => {
    if (!res.headersSent) res.writeHead(500);
    res.end(String(e));
  });
});
server.listen(Number(args.port ?? 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
