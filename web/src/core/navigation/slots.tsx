// Named places in the root that other modules fill: "root" (notifications) and "step-up".

import { useSyncExternalStore, type ComponentType, type ReactNode } from 'react';

const filled = new Map<string, ComponentType>();
const listeners = new Set<() => void>();
let version = 0;

export function fillSlot(name: string, component: ComponentType): void {
  filled.set(name, component);
  version += 1;
  for (const listener of [...listeners]) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};

export function useSlot(name: string): ComponentType | undefined {
  useSyncExternalStore(subscribe, () => version);
  return filled.get(name);
}

export function Slot({ name, fallback = null }: { name: string; fallback?: ReactNode }) {
  const Component = useSlot(name);
  return Component ? <Component /> : <>{fallback}</>;
}
