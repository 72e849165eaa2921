// Pieces of the second-factor screens: the stacked layers of finished steps and the foot of a
// partial sign-in.

import { useSession } from '../../core/session';
import { useAuthMessages } from '../parts';

export function Layers({ layers }: { layers: { label: string; detail: string }[] }) {
  return (
    <ol className="auth-layers">
      {layers.map(({ label, detail }) => (
        <li key={label} className="auth-layer">
          <span className="auth-layer-mark" aria-hidden="true" />
          <span className="auth-layer-label">{label}</span>
          <span className="auth-layer-detail">{detail}</span>
        </li>
      ))}
    </ol>
  );
}

export function PartialFoot() {
  const m = useAuthMessages();
  const { logout } = useSession();
  return (
    <div className="auth-partial-foot">
      <span>{m.t('partialNote')}</span>
      <button type="button" className="auth-text-button" onClick={() => void logout()}>{m.t('logout')}</button>
    </div>
  );
}
