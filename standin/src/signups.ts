// Sign-ups waiting for a platform administrator, and the sample people behind them: Russian and
// English names, most waiting, some confirmed, a few already decided.

import { secret, type State, type User } from './state.js';

export type SignupState = 'pending' | 'approved' | 'rejected';

export interface SignupRequest {
  user_id: string;
  email: string;
  state: SignupState;
  locale: string;
  created_at: string;
  decided_at: string | null;
}

/** The accounts that decide sign-ups. */
export const PLATFORM_ADMINS: ReadonlySet<string> = new Set(['u1']);

/** Sample people who can sign in: one waiting for review, one declined. */
export const SAMPLE_SIGNUPS = {
  pending: { email: 'kirill@velmor.test', password: 'kirill-password-1' },
  rejected: { email: 'liza@velmor.test', password: 'liza-password-1' },
} as const;

const NAMES: [string, string, string][] = [
  ['ru', 'Марина Соколова', 'marina.sokolova@mail.example'],
  ['en', 'Oliver Grant', 'oliver.grant@example.com'],
  ['ru', 'Дмитрий Орлов', 'd.orlov@shop.example'],
  ['en', 'Emily Carter', 'emily.carter@example.com'],
  ['ru', 'Алина Кузнецова', 'alina.k@mail.example'],
  ['en', 'James Whitaker', 'james@whitaker.example'],
  ['ru', 'Сергей Волков', 'volkov.s@mail.example'],
  ['en', 'Sophie Turner', 'sophie.turner@example.org'],
  ['ru', 'Екатерина Смирнова', 'ekaterina.smirnova.flowers.shop@mail.example'],
  ['en', 'Daniel Brooks', 'dan.brooks@example.net'],
  ['ru', 'Игорь Лебедев', 'igor.lebedev@auto.example'],
  ['en', 'Grace Miller', 'grace.miller@example.com'],
  ['ru', 'Ольга Морозова', 'o.morozova@beauty.example'],
  ['en', 'Henry Walsh', 'henry.walsh@example.co.uk'],
  ['ru', 'Павел Егоров', 'p.egorov@mail.example'],
  ['en', 'Chloe Bennett', 'chloe@bennett.example'],
  ['ru', 'Анна Фёдорова', 'anna.fedorova@mail.example'],
  ['en', 'Lucas Reed', 'lucas.reed@example.com'],
  ['ru', 'Никита Зайцев', 'zaitsev.nikita@mail.example'],
  ['en', 'Ava Collins', 'ava.collins@example.org'],
  ['ru', 'Юлия Павлова', 'yulia.pavlova@mail.example'],
  ['en', 'Noah Hughes', 'noah.hughes@example.com'],
  ['ru', 'Артём Белов', 'belov.artem@mail.example'],
  ['en', 'Mia Foster', 'mia.foster@example.net'],
  ['ru', 'Татьяна Никитина', 't.nikitina@mail.example'],
  ['en', 'Ethan Price', 'ethan.price@example.com'],
  ['ru', 'Максим Медведев', 'medvedev.max@mail.example'],
  ['en', 'Isla Murray', 'isla.murray@example.co.uk'],
];
const DECIDED: [string, string, string, SignupState][] = [
  ['ru', 'Виктор Попов', 'v.popov@mail.example', 'approved'],
  ['en', 'Laura Hayes', 'laura.hayes@example.com', 'approved'],
  ['ru', 'Спам Бот', 'free-money@spam.example', 'rejected'],
  ['en', 'Test Account', 'asdf@asdf.example', 'rejected'],
];

const records = new WeakMap<State, SignupRequest[]>();

export function signupsOf(state: State): SignupRequest[] {
  let list = records.get(state);
  if (!list) {
    list = [];
    records.set(state, list);
  }
  return list;
}

export function addSignup(state: State, user: User, locale: string): void {
  signupsOf(state).push({
    user_id: user.id, email: user.email, state: 'pending', locale, created_at: new Date(state.now()).toISOString(), decided_at: null,
  });
}

export function seedSignups(state: State): void {
  const now = state.now();
  const list = signupsOf(state);
  const person = (n: number, name: string, email: string, password: string, verified: boolean): User => {
    const user: User = { id: `us${n}`, email, name, password, verified };
    state.users.set(user.id, user);
    return user;
  };
  const at = (hoursAgo: number) => new Date(now - hoursAgo * 3600_000).toISOString();
  NAMES.forEach(([locale, name, email], i) => {
    const user = person(i + 1, name, email, secret('pw'), i % 4 !== 3);
    list.push({ user_id: user.id, email, state: 'pending', locale, created_at: at(2 + i * 7), decided_at: null });
  });
  DECIDED.forEach(([locale, name, email, decided], i) => {
    const user = person(NAMES.length + i + 1, name, email, secret('pw'), true);
    list.push({ user_id: user.id, email, state: decided, locale, created_at: at(240 + i * 30), decided_at: at(48 + i * 5) });
  });
  const kirill = person(90, 'Кирилл Новиков', SAMPLE_SIGNUPS.pending.email, SAMPLE_SIGNUPS.pending.password, true);
  list.push({ user_id: kirill.id, email: kirill.email, state: 'pending', locale: 'ru', created_at: at(1), decided_at: null });
  const liza = person(91, 'Liza Hart', SAMPLE_SIGNUPS.rejected.email, SAMPLE_SIGNUPS.rejected.password, true);
  list.push({ user_id: liza.id, email: liza.email, state: 'rejected', locale: 'en', created_at: at(400), decided_at: at(300) });
}
