// @vitest-environment node
// The build's reading of which of our modules do nothing on import: a module marked so is left out
// wherever none of its exports is used, so a wrong "nothing" would drop work a page relies on.
import { parseAst } from 'vite';
import { doesNothingOnImport } from '../../build/plugins';

const nothing = (code: string) => doesNothingOnImport(parseAst(code));

test.each([
  ['declarations, contexts, catalogues and lazy parts', `
    import { createContext, lazy } from 'react';
    import './own.css';
    export * from './other';
    export { a } from './a';
    const LIMIT = 3 * 4;
    export const Ctx = createContext(null);
    export const texts = defineMessages({ ru: { a: 'а' }, en: { a: 'a' } });
    const Part = lazy(() => import('./part'));
    const seen = new Set();
    export function f() { return seen.has(LIMIT); }
    export class Box { size = f(); }
    export default function Screen() { return Part; }`, true],
  ['a bare import of a module', `import './styles';`, false],
  ['style sheets alone', `import './tokens.css'; import './kit.css';`, false],
  ['a call at the top level', `signals.on('logout', () => {});`, false],
  ['a value made by a call', `export const store = createStore();`, false],
  ['a call inside a value', `const list = ['a', 'b'].join(',');`, false],
  ['an assignment', `let n = 0; n = 1;`, false],
  ['a static member', `class A { static b = load(); }`, false],
  ['a superclass made by a call', `class A extends mixin() {}`, false],
  ['a default export made by a call', `export default guarded(['x'], Screen);`, false],
  ['a condition', `if (typeof crypto.randomUUID !== 'function') polyfill();`, false],
])('%s', (_, code, expected) => {
  expect(nothing(code)).toBe(expected);
});
