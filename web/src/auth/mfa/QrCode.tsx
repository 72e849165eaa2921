// A QR code drawn as the page's own SVG (until the kit's own takes its place): no image from a
// data address, so the text stays inside the page.

import QRCode from 'qrcode';
import { useMemo } from 'react';

export function QrCode({ value, size = 184, label }: { value: string | null; size?: number; label: string }) {
  const path = useMemo(() => {
    if (!value) return null;
    const { modules } = QRCode.create(value, { errorCorrectionLevel: 'M' });
    let d = '';
    for (let y = 0; y < modules.size; y += 1) {
      for (let x = 0; x < modules.size; x += 1) if (modules.get(x, y)) d += `M${x + 4} ${y + 4}h1v1h-1z`;
    }
    return { d, side: modules.size + 8 };
  }, [value]);
  if (!path) return <div className="auth-qr is-waiting" style={{ width: size, height: size }} aria-hidden="true" />;
  return (
    <svg className="auth-qr" width={size} height={size} viewBox={`0 0 ${path.side} ${path.side}`} role="img" aria-label={label}
      shapeRendering="crispEdges">
      <rect width={path.side} height={path.side} fill="#fff" />
      <path d={path.d} fill="#17212b" />
    </svg>
  );
}
