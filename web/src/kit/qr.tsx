// QR codes: the encoder loads on demand and gives the level-M matrix; we draw it as SVG.

import { useEffect, useState } from 'react';
import { useMessages } from '../core/i18n/provider';
import { uiMessages } from './uiMessages';

export interface QrMatrix {
  size: number;
  dark(x: number, y: number): boolean;
}

/** The level-M matrix of a value, or null when it cannot be encoded. */
export async function qrMatrix(value: string): Promise<QrMatrix | null> {
  const { create } = await import('qrcode');
  try {
    const { modules } = create(value === '' ? ' ' : value, { errorCorrectionLevel: 'M' });
    return { size: modules.size, dark: (x, y) => !!modules.get(y, x) };
  } catch {
    return null;
  }
}

const QUIET = 2;

const inFinder = (x: number, y: number, size: number) =>
  (x < 7 && y < 7) || (x >= size - 7 && y < 7) || (x < 7 && y >= size - 7);

/** A null value draws the waiting square, for a text still on its way. */
export function QrCode({ value, size = 184, label }: { value: string | null; size?: number; label?: string }) {
  const ui = useMessages(uiMessages);
  const [matrix, setMatrix] = useState<QrMatrix | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setMatrix(undefined);
    if (value === null) return undefined;
    void qrMatrix(value).then((m) => { if (live) setMatrix(m); }, () => { if (live) setMatrix(null); });
    return () => { live = false; };
  }, [value]);
  if (matrix === null) return null;
  if (matrix === undefined) return <span className="kit-qr kit-qr-pending" style={{ width: size, height: size }} role="img" aria-label={label ?? ui.qrCode} />;
  const n = matrix.size;
  const total = n + 2 * QUIET;
  const cells: string[] = [];
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      if (matrix.dark(x, y) && !inFinder(x, y, n)) {
        cells.push(`M${x + QUIET + 0.08} ${y + QUIET + 0.08}h0.84v0.84h-0.84z`);
      }
    }
  }
  const finders = [[0, 0], [n - 7, 0], [0, n - 7]] as const;
  return (
    <svg className="kit-qr" width={size} height={size} viewBox={`0 0 ${total} ${total}`} role="img" aria-label={label ?? ui.qrCode}
      shapeRendering="geometricPrecision">
      <rect width={total} height={total} rx="1.4" fill="#fff" />
      <path d={cells.join('')} fill="var(--ink)" strokeLinejoin="round" stroke="var(--ink)" strokeWidth="0.14" />
      {finders.map(([fx, fy]) => (
        <g key={`${fx}-${fy}`} transform={`translate(${fx + QUIET} ${fy + QUIET})`}>
          <rect x="0.5" y="0.5" width="6" height="6" rx="1.7" fill="none" stroke="var(--ink)" strokeWidth="1" />
          <rect x="2" y="2" width="3" height="3" rx="0.8" fill="var(--lagoon)" />
        </g>
      ))}
    </svg>
  );
}
