// Connects the navigation bridge to the engine while the root is mounted, and tells the engine
// when the router is ready.

import { useEffect } from 'react';
import { setNavigator } from './bridge';
import { useNavigation } from './context';

export function RouterBridge() {
  const { engine } = useNavigation();
  useEffect(() => {
    const unset = setNavigator(
      (to, opts) => {
        // Here the kit's Escape stack closes every open overlay that closes on Escape, topmost
        // first, unless the move replaces the entry (wired in when the kit lands).
        engine.go(to, opts);
      },
      () => engine.location(),
    );
    engine.setReady(true);
    return () => {
      engine.setReady(false);
      unset();
    };
  }, [engine]);
  return null;
}
