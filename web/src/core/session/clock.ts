/** Whole seconds as minutes, a colon and two-digit seconds (245 → "4:05"); never below "0:00". */
export function clock(seconds: number): string {
  const whole = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
