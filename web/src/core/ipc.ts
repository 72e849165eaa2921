// Placeholder of the page-side IPC library with only the call that secure storage needs: a JSON
// command through the bridge object, answering its JSON answer or rejecting with its error text.
import { BRIDGE_KEY } from './platform';

interface Bridge {
  invoke(command: string, body: string, headers: Record<string, string>): Promise<unknown>;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = (window as unknown as Record<string, Bridge | undefined>)[BRIDGE_KEY];
  if (!bridge) return Promise.reject(new Error('the desktop bridge is not installed'));
  return bridge.invoke(cmd, JSON.stringify(args), { 'content-type': 'application/json' }) as Promise<T>;
}
