import { act, renderHook } from '@testing-library/react';
import { forget, remember, useArchivedProjects } from './archived';

afterEach(() => localStorage.clear());

test('the archived list leaves out listed projects and follows the key', () => {
  const soon = new Date(Date.now() + 86_400_000).toISOString();
  remember({ id: 'a', name: 'A', delete_at: soon });
  const { result, rerender } = renderHook(({ ids }) => useArchivedProjects(ids), { initialProps: { ids: ['b'] } });
  expect(result.current.map((entry) => entry.id)).toEqual(['a']);
  act(() => remember({ id: 'b', name: 'B', delete_at: soon }));
  // "b" is a listed project again: not shown, though noted.
  expect(result.current.map((entry) => entry.id)).toEqual(['a']);
  rerender({ ids: [] });
  expect(result.current.map((entry) => entry.id)).toEqual(['b', 'a']);
  act(() => forget('a'));
  expect(result.current.map((entry) => entry.id)).toEqual(['b']);
});
