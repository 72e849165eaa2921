// The product's mark: a rounded square with the letter drawn in one stroke. Sized and coloured by
// the class it is given.

export function BrandMark({ className }: { className?: string }) {
  return (
    <svg className={className} viewBox="0 0 64 64" aria-hidden="true" focusable="false">
      <rect x="2.56" y="2.56" width="58.88" height="58.88" rx="14.08" />
      <path d="M17.92 17.92 32 47.36 46.08 17.92" />
    </svg>
  );
}
