import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
// Inside the program: the window chrome, and the desktop state starts.
import './core/desktop/facade';
import { engine, router } from './core/navigation/appNavigation';
import { RouterRoot } from './core/navigation/context';

// The first line the page writes; the start-up benchmark waits for it.
console.info('[core] страница запущена');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RouterRoot navigation={{ engine, router }} />
  </StrictMode>,
);
