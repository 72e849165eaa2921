// The page's signal bus: page-wide reactions travel as signals, not as return values.

export interface ProjectSignal {
  projectId: string;
  force?: boolean;
}

export interface SignalValues {
  'session-check': undefined;
  'session-expired': undefined;
  'session-level': undefined;
  logout: undefined;
  'project-check': ProjectSignal;
  'project-mutated': ProjectSignal;
  'project-moving': ProjectSignal;
  'wrong-cell': ProjectSignal;
  'project-unavailable': ProjectSignal;
  'access-changed': ProjectSignal;
}

export type SignalName = keyof SignalValues;

type Listener<N extends SignalName> = (value: SignalValues[N]) => void;

export interface SignalBus {
  /** Adds a listener; answers the function that removes it. */
  on<N extends SignalName>(name: N, listener: Listener<N>): () => void;
  /** Calls the listeners of `name` in the order they were added. */
  emit<N extends SignalName>(name: N, ...value: SignalValues[N] extends undefined ? [] : [SignalValues[N]]): void;
}

export function createSignalBus(): SignalBus {
  const listeners = new Map<SignalName, Set<(value: unknown) => void>>();
  return {
    on(name, listener) {
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = listener as (value: unknown) => void;
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(name, ...value) {
      // A pass over a copy: listeners added or removed meanwhile do not change it.
      for (const listener of [...(listeners.get(name) ?? [])]) {
        try {
          listener(value[0]);
        } catch (error) {
          console.error('[core] обработчик', name, 'упал', error);
        }
      }
    },
  };
}

export const signals = createSignalBus();
