import { describe, expect, test } from 'vitest';
import { areaAt } from './imageMap';

const MAP = new DOMParser().parseFromString(`<map name="m">
  <area id="bad-coords" shape="rect" coords="0,0,x,10" href="https://a.test/bad">
  <area id="rect" shape="rect" coords="30,20,0,0" href="https://a.test/rect">
  <area id="circle" shape="circle" coords="50,10,5" href="https://a.test/circle">
  <area id="poly" shape="poly" coords="60,0,80,0,70,20" href="https://a.test/poly">
  <area id="rest" shape="default" href="https://a.test/rest">
</map>`, 'text/html').querySelector('map')!;

describe('areaAt', () => {
  test.each([
    ['inside a rectangle given corner to corner in any order', 5, 5, 'rect'],
    ['a rectangle leaves out its right edge', 30, 5, 'rest'],
    ['a rectangle holds its left edge', 0, 5, 'rect'],
    ['inside a circle', 53, 13, 'circle'],
    ['inside a triangle', 70, 5, 'poly'],
    ['beside the triangle: the default area', 61, 19, 'rest'],
  ])('%s', (_, x, y, id) => {
    expect(areaAt(MAP, x, y)?.id).toBe(id);
  });

  test('nothing without a default area', () => {
    const map = new DOMParser().parseFromString('<map><area shape="rect" coords="0,0,10,10"></map>', 'text/html').querySelector('map')!;
    expect(areaAt(map, 20, 20)).toBeNull();
  });
});
