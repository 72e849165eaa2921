// Placeholder of the page-side IPC library: only the call that secure storage needs. The bridge
// object answers a command with a promise of its answer or rejects with the error text.
import { BRIDGE_KEY } from './platform';

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = (window as unknown as Record<string, Bridge | undefined>)[BRIDGE_KEY];
  if (!bridge) return Promise.reject(new Error('the desktop bridge is not available'));
  return bridge.invoke(cmd, args) as Promise<T>;
}
