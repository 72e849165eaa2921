import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/page.css';
// Inside the program: the window chrome and the network transport, and the desktop state starts.
import './core/desktop/facade';
import { PortalHost, ToastHost } from './kit';

function Shell() {
  return (
    <main className="shell">
      <h1>Velmor</h1>
    </main>
  );
}

// The first line the page writes; the start-up benchmark waits for it.
console.info('[core] страница запущена');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Shell />
    <ToastHost />
    <PortalHost />
  </StrictMode>,
);
