// Which area of an image map lies under a point, for engines that hand a press on a mapped image to
// the image itself rather than to its area.

const numbers = (coords: string | null) => (coords ?? '').split(/[\s,]+/).filter(Boolean).map(Number);

function inPolygon(c: number[], x: number, y: number): boolean {
  let inside = false;
  for (let i = 0, j = c.length / 2 - 1; i < c.length / 2; j = i, i += 1) {
    const [xi, yi, xj, yj] = [c[2 * i]!, c[2 * i + 1]!, c[2 * j]!, c[2 * j + 1]!];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

/** The first area of `map`, in tree order, holding the point (CSS pixels from the image's content box). */
export function areaAt(map: Element, x: number, y: number): HTMLAreaElement | null {
  for (const area of map.querySelectorAll('area')) {
    const c = numbers(area.getAttribute('coords'));
    if (c.some((n) => Number.isNaN(n))) continue;
    const shape = (area.getAttribute('shape') ?? 'rect').toLowerCase();
    if (shape === 'default') return area;
    if (shape === 'circle' || shape === 'circ') {
      if (c.length >= 3 && (x - c[0]!) ** 2 + (y - c[1]!) ** 2 <= c[2]! ** 2) return area;
    } else if (shape === 'poly' || shape === 'polygon') {
      if (c.length >= 6 && inPolygon(c.slice(0, c.length - (c.length % 2)), x, y)) return area;
    } else if (c.length >= 4 && x >= Math.min(c[0]!, c[2]!) && x < Math.max(c[0]!, c[2]!) && y >= Math.min(c[1]!, c[3]!) && y < Math.max(c[1]!, c[3]!)) {
      return area;
    }
  }
  return null;
}

/** The area under a pointer event whose target is an image with a map, else null. */
export function mappedArea(target: Element, clientX: number, clientY: number): HTMLAreaElement | null {
  if (target.localName !== 'img') return null;
  const name = (target.getAttribute('usemap') ?? '').replace(/^#/, '');
  if (!name) return null;
  const map = [...target.ownerDocument.getElementsByTagName('map')].find((m) => m.getAttribute('name') === name || m.id === name);
  if (!map) return null;
  const box = target.getBoundingClientRect();
  const style = target.ownerDocument.defaultView?.getComputedStyle(target);
  const left = (parseFloat(style?.borderLeftWidth ?? '') || 0) + (parseFloat(style?.paddingLeft ?? '') || 0);
  const top = (parseFloat(style?.borderTopWidth ?? '') || 0) + (parseFloat(style?.paddingTop ?? '') || 0);
  return areaAt(map, clientX - box.left - left, clientY - box.top - top);
}
