// Connects the navigation bridge to the engine while the root is mounted, and tells the engine
// when the router is ready.

import { useEffect } from 'react';
import { closeEscapableOverlays } from '../../kit/dismiss';
import { setKitRouter } from '../../kit/navigation';
import { navigateTo, setNavigator } from './bridge';
import { useNavigation } from './context';

export function RouterBridge() {
  const { engine } = useNavigation();
  useEffect(() => {
    const unset = setNavigator(
      (to, opts) => {
        // A move to another entry first closes every overlay that closes on Escape, topmost first.
        if (!opts.replace) closeEscapableOverlays();
        engine.go(to, opts);
      },
      () => engine.location(),
    );
    // The kit's links move through the same engine.
    const unsetKit = setKitRouter({
      navigate: (to, { replace, state }) => navigateTo(to, { replace: replace === true, state }),
      href: (to) => to,
    });
    engine.setReady(true);
    return () => {
      engine.setReady(false);
      unsetKit();
      unset();
    };
  }, [engine]);
  return null;
}
