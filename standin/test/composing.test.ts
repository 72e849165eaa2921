import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { DEMO_USER } from '../src/state.js';
import { callJson, privateStandin } from './private.js';

const standin = privateStandin();

async function projectToken(): Promise<string> {
  const base = standin.base();
  const session = (await callJson(base, 'POST', '/v1/auth/device/login', { ...DEMO_USER, device: { name: 'Test', platform: 'macos' } })).body.session_token;
  return (await callJson(base, 'POST', '/v1/auth/token', { project_id: 'p1' }, session)).body.access_token;
}

const call = (method: string, path: string, body: unknown, token: string) => callJson(standin.base(), method, `/v1/projects/p1${path}`, body, token);
const control = (body: Record<string, unknown>) => callJson(standin.base(), 'POST', '/_control/realtime', body);
const feed = async (token: string, cid: string) => (await call('GET', `/conversations/${cid}/messages?limit=200`, undefined, token)).body.messages as any[];

async function upload(token: string, id: string): Promise<any> {
  const answer = await fetch(`${standin.base()}/v1/projects/p1/files?kind=document&name=a.pdf&file_id=${id}`, {
    method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/pdf' }, body: Buffer.from('%PDF-1.4'),
  });
  return answer.json();
}

describe('the gallery and the composer fixtures', () => {
  test('"Mine" opens with both galleries and holds the composer conversations, with their channels in the directory', async () => {
    const token = await projectToken();
    // The sample is dated by the clock, so the day-old reply-window fixtures lie among its conversations.
    const mine = (await call('GET', '/conversations?assignee=me&limit=200', undefined, token)).body.conversations.map((c: any) => c.id);
    assert.deepEqual(mine.slice(0, 2), ['gallery-ru', 'gallery-en']);
    for (const id of ['gallery-ru', 'gallery-en', 'window-open', 'window-closed', 'bytes', 'mail', 'pbx', 'website-form']) assert.ok(mine.includes(id), id);
    const channels = Object.fromEntries((await call('GET', '/channels/accounts', undefined, token)).body.map((a: any) => [a.id, a.channel]));
    assert.deepEqual([channels.acc_tg, channels.acc_tgb, channels.acc_ig, channels.acc_mail, channels.acc_site, channels.acc_phone],
      ['tg_user', 'tg_business', 'ig_business', 'email', 'web_widget', 'a1_pbx']);
    const kinds = new Set((await feed(token, 'gallery-ru')).map((m) => m.kind));
    for (const kind of ['text', 'photo', 'sticker', 'video', 'video_note', 'voice', 'audio', 'document', 'location', 'contact', 'unsupported', 'call', 'template', 'system']) {
      assert.ok(kinds.has(kind), kind);
    }
  });

  test('an edited gallery message lists its versions, oldest first; edits add to them', async () => {
    const token = await projectToken();
    const edited = (await feed(token, 'gallery-en')).find((m) => m.edited);
    const versions = (await call('GET', `/conversations/gallery-en/messages/${edited.id}/versions`, undefined, token)).body;
    assert.deepEqual(versions.map((v: any) => v.text), ['Delivery tomorrow 10 am to 2 pm', 'Delivery tomorrow noon to 4 pm']);
    const mine = (await feed(token, 'gallery-en')).find((m) => m.direction === 'out' && m.author_id === 'u1' && m.text === 'The courier will call an hour before arrival.');
    assert.equal((await call('PATCH', `/conversations/gallery-en/messages/${mine.id}`, { operation_id: 'op-1', text: 'Changed' }, token)).status, 200);
    const after = (await call('GET', `/conversations/gallery-en/messages/${mine.id}/versions`, undefined, token)).body;
    assert.deepEqual(after.map((v: any) => v.text), ['The courier will call an hour before arrival.', 'Changed']);
  });
});

describe('quick replies and suggestions', () => {
  test('templates are listed; suggestions follow their settings and the conversation', async () => {
    const token = await projectToken();
    const templates = (await call('GET', '/templates', undefined, token)).body;
    assert.ok(templates.some((t: any) => t.team_id === null) && templates.some((t: any) => t.team_id !== null));
    assert.deepEqual((await call('GET', '/messaging/suggestions', undefined, token)).body, { enabled: true });
    const ru = await call('POST', '/conversations/gallery-ru/suggestions', {}, token);
    assert.equal(ru.body.suggestions.length, 3);
    assert.match(ru.body.suggestions[0].text, /[а-я]/);
    await control({ action: 'suggestions', enabled: false });
    assert.deepEqual([(await call('POST', '/conversations/gallery-ru/suggestions', {}, token)).body.code], ['suggestions_off']);
  });
});

describe('files, transcripts and call outcomes', () => {
  test('a file is checked over a few reads and ends clean or refused; only a clean file is sent', async () => {
    const token = await projectToken();
    await control({ action: 'file_checks', checks: [{ state: 'infected', reads: 2 }, { state: 'clean', reads: 1 }] });
    const bad = await upload(token, 'f-bad');
    assert.deepEqual([bad.state, bad.processed], ['checking', false]);
    assert.equal((await call('GET', '/files/f-bad', undefined, token)).body.state, 'checking');
    assert.equal((await call('GET', '/files/f-bad', undefined, token)).body.state, 'infected');
    assert.equal((await call('POST', '/conversations/gallery-en/messages', { client_id: 'k-bad', attachment_id: 'f-bad' }, token)).body.code, 'conflict');
    await upload(token, 'f-ok');
    assert.equal((await call('GET', '/files/f-ok', undefined, token)).body.state, 'clean');
    assert.equal((await call('POST', '/conversations/gallery-en/messages', { client_id: 'k-ok', attachment_id: 'f-ok' }, token)).status, 201);
    assert.equal((await upload(token, 'f-plain')).state, 'clean');
  });

  test('transcribing answers "pending" and the transcript follows; refusals by the speech settings and the file', async () => {
    const token = await projectToken();
    const voice = (await feed(token, 'gallery-en')).find((m) => m.kind === 'voice' && !m.transcript && m.transcript_state === null);
    const path = `/conversations/gallery-en/messages/${voice.id}/transcribe`;
    assert.deepEqual((await call('POST', path, {}, token)).body, { state: 'pending' });
    for (let i = 0; i < 50 && !(await feed(token, 'gallery-en')).find((m) => m.id === voice.id).transcript; i += 1) await sleep(100);
    assert.equal((await feed(token, 'gallery-en')).find((m) => m.id === voice.id).transcript_state, 'done');
    const pending = (await feed(token, 'gallery-en')).find((m) => m.kind === 'photo' && m.attachments[0].state === 'pending');
    assert.equal((await call('POST', `/conversations/gallery-en/messages/${pending.id}/transcribe`, {}, token)).body.code, 'voice_not_ready');
    await control({ action: 'speech', mode: 'off' });
    assert.equal((await call('POST', path, {}, token)).body.code, 'transcription_off');
  });

  test('a call outcome is set once, only for an ended call', async () => {
    const token = await projectToken();
    const calls = (await feed(token, 'gallery-ru')).filter((m) => m.kind === 'call');
    const missed = calls.find((m) => m.call?.status === 'missed');
    const ringing = calls.find((m) => m.call?.status === 'ringing');
    const text = (await feed(token, 'gallery-ru')).find((m) => m.kind === 'text');
    const path = (id: string) => `/conversations/gallery-ru/messages/${id}/call-outcome`;
    assert.deepEqual((await call('PUT', path(missed.id), { outcome: 'call_back' }, token)).body, { outcome: 'call_back' });
    for (const [id, outcome, code] of [[missed.id, 'reached', 'conflict'], [ringing.id, 'reached', 'conflict'], [text.id, 'reached', 'not_found'], [missed.id, 'nope', 'validation_failed']]) {
      assert.equal((await call('PUT', path(id), { outcome }, token)).body.code, code, `${id} ${outcome}`);
    }
  });
});
