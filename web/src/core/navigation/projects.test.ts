import { afterEach, expect, test } from 'vitest';
import { signals } from '../api';
import { kv } from '../storage';
import { lastProject, movingStore, PROJECTS_KEY } from './projects';

afterEach(() => movingStore.clear());

test('moving: "project-moving" adds, "project-mutated" removes, signing out forgets', () => {
  signals.emit('project-moving', { projectId: '7' });
  signals.emit('project-moving', { projectId: '9' });
  signals.emit('project-mutated', { projectId: '7' });
  expect([...movingStore.get()]).toEqual(['9']);
  signals.emit('logout');
  expect(movingStore.get().size).toBe(0);
});

test('the last project lives in "velmor.lastProject"; the list under ["me", "projects"]', () => {
  lastProject.set('p 2');
  expect(kv.get('velmor.lastProject')).toBe('p 2');
  expect(lastProject.get()).toBe('p 2');
  expect(PROJECTS_KEY).toEqual(['me', 'projects']);
});
