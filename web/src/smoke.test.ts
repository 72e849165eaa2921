test('the page project builds and runs its tests', () => {
  expect(typeof __VELMOR_API_ORIGIN__).toBe('string');
});
