// The tooltip's bubble, loaded the first time a tooltip opens.

import { autoUpdate, flip, offset, shift, useFloating, type Placement } from '@floating-ui/react';
import { useLayoutEffect, type ReactNode } from 'react';
import { Portal } from './portal';

export default function TooltipBubble({ id, trigger, placement, children }: {
  id: string;
  trigger: HTMLElement;
  placement: Placement;
  children: ReactNode;
}) {
  const { refs, floatingStyles, placement: placed } = useFloating({
    placement,
    strategy: 'fixed',
    whileElementsMounted: autoUpdate,
    middleware: [offset(8), flip({ padding: 8 }), shift({ padding: 8 })],
  });
  useLayoutEffect(() => {
    refs.setReference(trigger);
  }, [refs, trigger]);
  return (
    <Portal layer="tooltip">
      <div ref={refs.setFloating} id={id} role="tooltip" className="kit-tooltip" data-placement={placed} style={floatingStyles}>
        {children}
      </div>
    </Portal>
  );
}
