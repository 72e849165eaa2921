import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function Shell() {
  return <h1>Velmor</h1>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Shell />
  </StrictMode>,
);
