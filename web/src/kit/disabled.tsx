// Disabled scopes: a control is disabled when its own flag or any enclosing scope says so.

import { createContext, useContext, type ReactNode } from 'react';

const DisabledContext = createContext(false);

/** A disabled scope. Scopes only add: a nested scope cannot re-enable what an outer one disables. */
export function Fieldset({ disabled = false, children }: { disabled?: boolean; children: ReactNode }) {
  const outer = useContext(DisabledContext);
  return <DisabledContext.Provider value={outer || disabled}>{children}</DisabledContext.Provider>;
}

export function useDisabled(own?: boolean): boolean {
  return useContext(DisabledContext) || own === true;
}
