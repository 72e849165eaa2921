// Keeps an overlay mounted until its closing animation has ended.

import { useCallback, useEffect, useState } from 'react';

// In case no animation runs (a hidden document, a style that has none), the overlay still goes.
const LONGEST_EXIT_MS = 600;

export function usePresence(open: boolean): [mounted: boolean, onExited: () => void] {
  const [mounted, setMounted] = useState(open);
  useEffect(() => {
    if (open) {
      setMounted(true);
      return undefined;
    }
    const timer = setTimeout(() => setMounted(false), LONGEST_EXIT_MS);
    return () => clearTimeout(timer);
  }, [open]);
  const onExited = useCallback(() => {
    if (!open) setMounted(false);
  }, [open]);
  return [open || mounted, onExited];
}
