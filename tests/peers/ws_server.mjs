// A loopback WebSocket server over TLS for the native socket tests (the `ws` package). Prints
// {"port": n} once it listens. A connection whose query has a `tag` reports what the server sees
// on it as JSON lines: {"tag", "upgrade": {target, headers}}, {"tag", "text"}, {"tag", "binary"},
// {"tag", "close": code, "reason"} (the Close frame the server received; 1005 without a status,
// 1006 when the connection ended without one) and {"tag", "gone": true} when the TCP connection ends.
//
//   node ws_server.mjs --cert server.pem --key server.key
//
// The query picks the behaviour:
//   delay=MS        answers the upgrade after MS milliseconds
//   hang            never answers the upgrade
//   status=N        answers the upgrade with a plain HTTP status N
//   redirect=URL    answers the upgrade with 302 to URL
//   accept=wrong    answers with a wrong sec-websocket-accept
//   protocol=P      answers the subprotocol P, offered or not (by default none)
//   silent          completes the handshake, then reads and answers nothing, a Close included
// and once open:
//   close=CODE[&reason=TEXT]   closes at once (close=empty: a Close frame without payload)
//   drop            drops the connection without a Close on the first message
//   binary=HEX      sends one binary frame
// Text frames are echoed back.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { STATUS_CODES } from 'node:http';
import https from 'node:https';
import { WebSocketServer } from 'ws';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith('--') ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
const server = https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) });
// The subprotocol is answered from the query below, never picked from the offer.
const wss = new WebSocketServer({ noServer: true, handleProtocols: () => false });

function report(tag, record) {
  if (tag !== null) process.stdout.write(JSON.stringify({ tag, ...record }) + '\n');
}

function accept(key) {
  return crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
}

wss.on('headers', (headers, req) => {
  const q = new URL(req.url, 'https://localhost').searchParams;
  if (q.has('protocol')) headers.push(`Sec-WebSocket-Protocol: ${q.get('protocol')}`);
  if (q.get('accept') === 'wrong') {
    const i = headers.findIndex((h) => h.startsWith('Sec-WebSocket-Accept:'));
    headers[i] = `Sec-WebSocket-Accept: ${accept('wrong')}`;
  }
});

function opened(ws, q, tag) {
  ws.on('message', (data, binary) => {
    report(tag, binary ? { binary: data.toString('hex') } : { text: data.toString() });
    if (q.has('drop')) ws.terminate();
    else ws.send(data, { binary });
  });
  ws.on('close', (code, reason) => report(tag, { close: code, reason: reason.toString() }));
  ws.on('error', () => {});
  if (q.has('binary')) ws.send(Buffer.from(q.get('binary'), 'hex'));
  if (q.get('close') === 'empty') ws.close();
  else if (q.has('close')) ws.close(Number(q.get('close')), q.get('reason') ?? '');
}

function upgrade(req, socket, head) {
  const q = new URL(req.url, 'https://localhost').searchParams;
  const tag = q.get('tag');
  const headers = req.rawHeaders.reduce((pairs, v, i, all) => (i % 2 ? pairs : [...pairs, [v, all[i + 1]]]), []);
  report(tag, { upgrade: { target: req.url, headers } });
  socket.on('error', () => {});
  socket.on('close', () => report(tag, { gone: true }));
  if (q.has('hang')) return;
  if (q.has('status') || q.has('redirect')) {
    const status = q.has('status') ? Number(q.get('status')) : 302;
    const location = q.has('redirect') ? `location: ${q.get('redirect')}\r\n` : '';
    socket.end(`HTTP/1.1 ${status} ${STATUS_CODES[status]}\r\n${location}content-length: 0\r\n\r\n`);
    return;
  }
  if (q.has('silent')) {
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: Upgrade\r\n' +
        `sec-websocket-accept: ${accept(req.headers['sec-websocket-key'])}\r\n\r\n`,
    );
    socket.on('data', () => {});
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => opened(ws, q, tag));
}

server.on('upgrade', (req, socket, head) => {
  const delay = Number(new URL(req.url, 'https://localhost').searchParams.get('delay') ?? 0);
  if (delay) setTimeout(() => upgrade(req, socket, head), delay);
  else upgrade(req, socket, head);
});

await new Promise((r) => server.listen(0, '127.0.0.1', r));
process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
process.on('SIGTERM', () => process.exit(0));
