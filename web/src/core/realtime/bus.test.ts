import { createBus } from './bus';

const event = (type: string, id = type) => ({ id, cursor: '', time: '', type, data: {} });

test('events, typing and resyncs reach their listeners in one drain, in arrival order', () => {
  const drains: (() => void)[] = [];
  const bus = createBus((drain) => drains.push(drain));
  const seen: string[] = [];
  bus.onEvent('a', (e) => seen.push(`a:${e.id}`));
  bus.onEvent(['a', 'b'], (e) => seen.push(`ab:${e.id}`));
  bus.onEvent('*', (e) => seen.push(`*:${e.id}`));
  bus.onTyping((d) => seen.push(`typing:${JSON.stringify(d)}`));
  bus.onResync((reason, conversation) => seen.push(`resync:${reason}:${conversation}`));
  bus.publishEvent(event('a', '1'));
  bus.publishTyping({ k: 1 });
  bus.publishResync('seq_gap', 'k1');
  bus.publishEvent(event('b', '2'));
  bus.publishEvent(event('c', '3'));
  expect(seen).toEqual([]);
  expect(drains).toHaveLength(1);
  drains[0]!();
  expect(seen).toEqual(['a:1', 'ab:1', '*:1', 'typing:{"k":1}', 'resync:seq_gap:k1', 'ab:2', '*:2', '*:3']);
  bus.publishEvent(event('a', '4'));
  expect(drains).toHaveLength(2);
});

test('a listener that throws is logged and the others still run', () => {
  const drains: (() => void)[] = [];
  const bus = createBus((drain) => drains.push(drain));
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  const seen: string[] = [];
  bus.onEvent('*', () => {
    throw new Error('boom');
  });
  bus.onEvent('*', (e) => seen.push(e.id));
  bus.publishEvent(event('x'));
  drains[0]!();
  expect(seen).toEqual(['x']);
  expect(error).toHaveBeenCalledWith('[realtime] подписчик упал', expect.any(Error));
  error.mockRestore();
});

test('status listeners hear only real changes, at once; removers remove', async () => {
  const bus = createBus();
  const seen: string[] = [];
  const remove = bus.onStatus((s) => seen.push(s));
  bus.setStatus('connecting');
  bus.setStatus('connecting');
  bus.setStatus('open');
  remove();
  bus.setStatus('idle');
  expect(seen).toEqual(['connecting', 'open']);
  expect(bus.getStatus()).toBe('idle');

  const events: string[] = [];
  const off = bus.onEvent(['a', 'b'], (e) => events.push(e.id));
  bus.publishEvent(event('a'));
  off();
  bus.publishEvent(event('b'));
  await Promise.resolve();
  expect(events).toEqual([]);
});

test('a listener added or removed between deliveries is heard from the next event on', () => {
  const drains: (() => void)[] = [];
  const bus = createBus((drain) => drains.push(drain));
  const seen: string[] = [];
  bus.onEvent('a', (e) => seen.push(`a:${e.id}`));
  bus.publishEvent(event('a', '1'));
  drains.shift()!();
  const off = bus.onEvent('*', (e) => seen.push(`*:${e.id}`));
  bus.publishEvent(event('a', '2'));
  drains.shift()!();
  off();
  bus.publishEvent(event('a', '3'));
  drains.shift()!();
  expect(seen).toEqual(['a:1', 'a:2', '*:2', 'a:3']);
});
