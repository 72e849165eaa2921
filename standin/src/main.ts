// Starts the stand-in: `node dist/src/main.js [--https-port N --cert FILE --key FILE] [--http-port N] [--web DIR]`.

import { parseArgs } from 'node:util';
import { DEMO_USER } from './state.js';
import { startStandin, type StandinOptions } from './server.js';

const { values } = parseArgs({
  options: {
    'https-port': { type: 'string' },
    cert: { type: 'string' },
    key: { type: 'string' },
    'http-port': { type: 'string' },
    web: { type: 'string' },
  },
});

const options: StandinOptions = {};
if (values['https-port']) {
  if (!values.cert || !values.key) throw new Error('--https-port needs --cert and --key');
  options.https = { port: Number(values['https-port']), cert: values.cert, key: values.key };
}
if (values['http-port']) options.http = { port: Number(values['http-port']) };
if (values.web) options.webRoot = values.web;

const standin = await startStandin(options);
console.log(`stand-in: API on ${[standin.httpsUrl, standin.httpUrl].filter(Boolean).join(' and ')}; `
  + `sign in as ${DEMO_USER.email} / ${DEMO_USER.password}`);

const stop = () => {
  standin.close().then(() => process.exit(0), () => process.exit(1));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
