// Working schedules of a project, its teams and its members: a week in a time zone and exceptions
// on dates, one store per owner. Also the project's teams, which the schedules page picks from.

import { bodyObject, isReply, route } from './api.js';
import { forbidden, invalid, json, notFound, type FieldError, type Reply } from './reply.js';
import type { State } from './state.js';

type Interval = [string, string];
const DAYS = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'] as const;
const OWNER_KINDS = new Set(['project', 'team', 'member']);
const NOTE_MAX = 200;
const INTERVALS_MAX = 10;

export interface Schedule {
  owner_kind: string;
  owner_id: string;
  week: { timezone: string; days: Record<string, Interval[]> };
  exceptions: Record<string, Interval[]>;
  notes: Record<string, string | null>;
}

interface Team {
  id: string;
  name: string;
}

interface Store {
  teams: Map<string, Team[]>;
  schedules: Map<string, Schedule>;
}

// Kept beside each state, so a reset of the stand-in brings the samples back.
const stores = new WeakMap<State, Store>();

const dateIn = (zone: string, at: number) => new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' })
  .format(new Date(at));
const shift = (date: string, days: number) => new Date(Date.parse(`${date}T00:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);
const keyOf = (projectId: string, kind: string, id: string) => `${projectId}/${kind}/${id}`;
const weekdays = (list: Interval[]) => Object.fromEntries(DAYS.slice(0, 5).map((day) => [day, list]));

function seed(state: State): Store {
  const today = dateIn('Europe/Moscow', state.now());
  const teams = new Map<string, Team[]>([
    ['p1', [{ id: 't1', name: 'Ночная смена' }, { id: 't2', name: 'Поддержка' }]],
    ['p2', []],
  ]);
  const schedules = new Map<string, Schedule>();
  const put = (projectId: string, schedule: Omit<Schedule, 'notes'>) =>
    schedules.set(keyOf(projectId, schedule.owner_kind, schedule.owner_id), { ...schedule, notes: {} });
  // The project's week in Moscow, with past and upcoming exceptions.
  put('p1', {
    owner_kind: 'project', owner_id: 'p1',
    week: { timezone: 'Europe/Moscow', days: weekdays([['09:00', '18:00']]) },
    exceptions: {
      [shift(today, -20)]: [['10:00', '15:00']],
      [shift(today, -6)]: [],
      [shift(today, 3)]: [['10:00', '16:00']],
      [shift(today, 12)]: [],
    },
  });
  // The night shift takes two days for each night.
  put('p1', {
    owner_kind: 'team', owner_id: 't1',
    week: {
      timezone: 'Europe/Moscow',
      days: {
        mon: [['20:00', '24:00']], tue: [['00:00', '04:00'], ['20:00', '24:00']], wed: [['00:00', '04:00'], ['20:00', '24:00']],
        thu: [['00:00', '04:00'], ['20:00', '24:00']], fri: [['00:00', '04:00'], ['18:00', '24:00']], sat: [['00:00', '02:00']],
      },
    },
    exceptions: {},
  });
  // Ivan has his own; Dana and Olga have none.
  put('p1', {
    owner_kind: 'member', owner_id: 'u2',
    week: { timezone: 'Asia/Yekaterinburg', days: weekdays([['10:00', '19:00']]) },
    exceptions: { [shift(today, 5)]: [] },
  });
  return { teams, schedules };
}

function store(state: State): Store {
  let found = stores.get(state);
  if (!found) {
    found = seed(state);
    stores.set(state, found);
  }
  return found;
}

function allowed(state: State, projectId: string, userId: string, permission: string): boolean {
  const member = (state.members.get(projectId) ?? []).find((m) => m.user_id === userId);
  if (!member) return false;
  if (member.is_owner || member.role === 'owner') return true;
  const role = (state.roles.get(projectId) ?? []).find((r) => r.id === member.role_id);
  return role?.permissions.includes(permission) ?? false;
}

function minutes(text: unknown, end: boolean): number | null {
  if (typeof text !== 'string') return null;
  const match = /^(\d{2}):(\d{2})$/.exec(text);
  if (!match) return null;
  const [h, m] = [Number(match[1]), Number(match[2])];
  if (end && h === 24 && m === 0) return 1440;
  return h < 24 && m < 60 ? h * 60 + m : null;
}

/** The list's errors under `field`; intervals must be "HH:MM" pairs, ordered, not overlapping. */
function checkIntervals(list: unknown, field: string, errors: FieldError[]): Interval[] {
  if (!Array.isArray(list)) {
    errors.push({ field, message: 'must be a list of intervals' });
    return [];
  }
  if (list.length > INTERVALS_MAX) errors.push({ field, message: `at most ${INTERVALS_MAX} intervals` });
  const spans: { from: number; to: number }[] = [];
  list.forEach((item, index) => {
    const from = Array.isArray(item) && item.length === 2 ? minutes(item[0], false) : null;
    const to = Array.isArray(item) && item.length === 2 ? minutes(item[1], true) : null;
    if (from === null || to === null) errors.push({ field: `${field}.${index}`, message: 'an interval is two times "HH:MM"' });
    else if (to <= from) errors.push({ field: `${field}.${index}`, message: 'the interval ends before it starts' });
    else spans.push({ from, to });
  });
  spans.sort((a, b) => a.from - b.from);
  if (spans.some((span, i) => i > 0 && span.from < spans[i - 1]!.to)) errors.push({ field, message: 'intervals overlap' });
  return list as Interval[];
}

function validZone(zone: unknown): zone is string {
  if (typeof zone !== 'string' || !zone) return false;
  try {
    new Intl.DateTimeFormat('en', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

type Params = Record<string, string>;

function owner(state: State, params: Params, userId: string, permission: string): { key: string } | Reply {
  const { project_id: projectId, owner_kind: kind, owner_id: id } = params as Required<Params>;
  if (!allowed(state, projectId!, userId, permission)) return forbidden(`Needs ${permission}`);
  if (!OWNER_KINDS.has(kind!)) return notFound('No such owner kind');
  const known = kind === 'project' ? id === projectId
    : kind === 'team' ? (store(state).teams.get(projectId!) ?? []).some((t) => t.id === id)
      : state.isMember(projectId!, id!);
  if (!known) return notFound('No such owner');
  return { key: keyOf(projectId!, kind!, id!) };
}

const view = ({ notes: _notes, ...schedule }: Schedule) => schedule;

route('GET', '/v1/projects/{project_id}/teams', 'bearer', ({ state, params }) =>
  json(store(state).teams.get(params.project_id!) ?? []));

const SCHEDULE = '/v1/projects/{project_id}/routing/schedules/{owner_kind}/{owner_id}';

route('GET', SCHEDULE, 'bearer', ({ state, params, user }) => {
  const found = owner(state, params, user.id, 'routing.schedules.view');
  if (isReply(found)) return found;
  const schedule = store(state).schedules.get(found.key);
  return schedule ? json(view(schedule)) : notFound('No schedule');
});

route('PUT', SCHEDULE, 'bearer', (context) => {
  const { state, params, user } = context;
  const found = owner(state, params, user.id, 'routing.schedules.manage');
  if (isReply(found)) return found;
  const body = bodyObject(context);
  if (isReply(body)) return body;
  const errors: FieldError[] = [];
  if (!validZone(body.timezone)) errors.push({ field: 'timezone', message: 'unknown time zone' });
  const days: Record<string, Interval[]> = {};
  const given = body.days !== null && typeof body.days === 'object' ? body.days as Record<string, unknown> : null;
  if (!given) errors.push({ field: 'days', message: 'must be an object of days' });
  for (const [day, list] of Object.entries(given ?? {})) {
    if (!(DAYS as readonly string[]).includes(day)) errors.push({ field: `days.${day}`, message: 'unknown day' });
    else days[day] = checkIntervals(list, `days.${day}`, errors);
  }
  if (errors.length) return invalid(errors);
  const schedules = store(state).schedules;
  const previous = schedules.get(found.key);
  const schedule: Schedule = {
    owner_kind: params.owner_kind!, owner_id: params.owner_id!,
    week: { timezone: body.timezone as string, days },
    exceptions: previous?.exceptions ?? {},
    notes: previous?.notes ?? {},
  };
  schedules.set(found.key, schedule);
  return json(view(schedule));
});

route('PUT', `${SCHEDULE}/exceptions/{day}`, 'bearer', (context) => {
  const { state, params, user } = context;
  const found = owner(state, params, user.id, 'routing.schedules.manage');
  if (isReply(found)) return found;
  const schedule = store(state).schedules.get(found.key);
  // An exception needs a week to stand in.
  if (!schedule) return notFound('No schedule: set the week first');
  const body = bodyObject(context);
  if (isReply(body)) return body;
  const errors: FieldError[] = [];
  const day = params.day!;
  if (!/^\d{4}-\d{2}-\d{2}$/.test(day) || Number.isNaN(Date.parse(`${day}T00:00:00Z`))) errors.push({ field: 'day', message: 'not a date' });
  const intervals = checkIntervals(body.intervals, 'intervals', errors);
  if (body.note !== null && body.note !== undefined && (typeof body.note !== 'string' || body.note.length > NOTE_MAX)) {
    errors.push({ field: 'note', message: `at most ${NOTE_MAX} characters` });
  }
  if (errors.length) return invalid(errors);
  schedule.exceptions = { ...schedule.exceptions, [day]: intervals };
  schedule.notes = { ...schedule.notes, [day]: (body.note as string | null | undefined) ?? null };
  return json(view(schedule));
});
