// Invitations to projects by the account's address, creating a project and leaving one; with two
// more sample projects that invite the demo account and a newcomer, and the control action that
// revokes an invitation.

import { bodyObject, isReply, type RouteHandler, type RouteScope } from './api.js';
import { empty, invalid, json, notFound, problem, type Reply } from './reply.js';
import { signupsOf } from './signups.js';
import type { Member, State } from './state.js';

type Route = (method: string, template: string, scope: RouteScope, handler: RouteHandler) => void;

export const PROJECT_NAME_MAX = 80;
const INVITATION_DAYS = 7;

/** The ISO 3166-1 two-letter country codes a project's region may be. */
export const REGION_CODES = new Set((
  'AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ CA '
  + 'CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA '
  + 'GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP '
  + 'KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS '
  + 'MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS '
  + 'RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW '
  + 'TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW').split(' '));

export interface Invitation {
  id: string;
  email: string;
  project_id: string;
  project_name: string;
  role_name: string;
  visibility: Member['visibility'];
  expires_at: string;
  status: 'open' | 'accepted' | 'declined' | 'revoked';
}

const books = new WeakMap<State, Invitation[]>();

function invitationsOf(state: State): Invitation[] {
  let list = books.get(state);
  if (!list) {
    list = [];
    books.set(state, list);
  }
  return list;
}

/** The address a newcomer registers with in the end-to-end road; an invitation waits for it. */
export const NEWCOMER_EMAIL = 'newcomer@velmor.test';

function addProject(state: State, id: string, name: string, ownerId: string, ownerRole: string): void {
  state.projects.set(id, { id, name, region: null });
  state.members.set(id, [
    { user_id: ownerId, role: 'owner', visibility: 'all', team_ids: [], is_owner: true, role_id: null, role_name: ownerRole, kind: 'regular' },
  ]);
  const manager = state.roles.get('p1')?.find((role) => role.id === 'r-manager');
  state.roles.set(id, manager ? [{ ...manager, id: `${id}-manager` }] : []);
  state.tags.set(id, []);
}

export function seedInvitations(state: State): void {
  addProject(state, 'p4', 'Кофейня «Зерно»', 'u2', 'Владелец');
  addProject(state, 'p5', 'Northwind Travel', 'u6', 'Owner');
  const until = new Date(state.now() + INVITATION_DAYS * 86_400_000).toISOString();
  invitationsOf(state).push(
    { id: 'inv1', email: 'demo@velmor.test', project_id: 'p4', project_name: 'Кофейня «Зерно»', role_name: 'Бариста-оператор',
      visibility: 'own', expires_at: until, status: 'open' },
    { id: 'inv2', email: 'demo@velmor.test', project_id: 'p5', project_name: 'Northwind Travel', role_name: 'Support lead',
      visibility: 'team', expires_at: until, status: 'open' },
    { id: 'inv3', email: NEWCOMER_EMAIL, project_id: 'p4', project_name: 'Кофейня «Зерно»', role_name: 'Менеджер',
      visibility: 'all', expires_at: until, status: 'open' },
  );
}

/** The sign-up state of an account; accounts that never signed up by themselves are approved. */
export function signupStateOf(state: State, userId: string): string {
  return signupsOf(state).find((signup) => signup.user_id === userId)?.state ?? 'approved';
}

const isOwner = (member: Member) => member.is_owner === true || member.role === 'owner';

function openInvitation(state: State, id: string, email: string): Invitation | undefined {
  const invitation = invitationsOf(state).find((entry) => entry.id === id && entry.email.toLowerCase() === email.toLowerCase());
  const live = invitation && invitation.status === 'open' && Date.parse(invitation.expires_at) > state.now();
  return live ? invitation : undefined;
}

export function registerInvitationRoutes(route: Route): void {
  const notVerified = () => problem(403, 'email_not_verified', 'Confirm your email to see invitations');

  route('GET', '/v1/invitations', 'bearer', ({ state, user }) => {
    if (user.verified === false) return notVerified();
    const now = state.now();
    return json(invitationsOf(state)
      .filter((entry) => entry.status === 'open' && entry.email.toLowerCase() === user.email.toLowerCase()
        && Date.parse(entry.expires_at) > now)
      .map(({ id, project_name, role_name, visibility, expires_at }) => ({ id, project_name, role_name, visibility, expires_at })));
  });

  route('POST', '/v1/invitations/{invitation_id}/accept', 'bearer', ({ state, user, params }) => {
    if (user.verified === false) return notVerified();
    const invitation = openInvitation(state, params.invitation_id!, user.email);
    if (!invitation) return notFound('The invitation was revoked or has expired');
    if (state.isMember(invitation.project_id, user.id)) return problem(409, 'conflict', 'Already a member of this project');
    invitation.status = 'accepted';
    const role = state.roles.get(invitation.project_id)?.[0];
    state.members.get(invitation.project_id)!.push({
      user_id: user.id, role: 'manager', visibility: invitation.visibility, team_ids: [], is_owner: false,
      role_id: role?.id ?? null, role_name: invitation.role_name, kind: 'regular',
    });
    return json({ project_id: invitation.project_id });
  });

  route('POST', '/v1/invitations/{invitation_id}/decline', 'bearer', ({ state, user, params }) => {
    const invitation = openInvitation(state, params.invitation_id!, user.email);
    if (!invitation) return notFound('The invitation was revoked or has expired');
    invitation.status = 'declined';
    return empty();
  });

  route('POST', '/v1/projects', 'bearer', (context) => {
    const { state, user } = context;
    if (signupStateOf(state, user.id) !== 'approved') {
      return problem(403, 'signup_not_approved', 'Your sign-up is not approved yet');
    }
    const body = bodyObject(context);
    if (isReply(body)) return body;
    const name = typeof body.name === 'string' ? body.name.trim() : '';
    const region = body.region ?? null;
    const errors = [];
    if (name === '' || [...name].length > PROJECT_NAME_MAX) errors.push({ field: 'body.name', message: 'From 1 to 80 characters' });
    if (region !== null && (typeof region !== 'string' || !REGION_CODES.has(region))) {
      errors.push({ field: 'body.region', message: 'Not a country code' });
    }
    if (errors.length > 0) return invalid(errors);
    const id = state.nextId('proj');
    state.projects.set(id, { id, name, region: region as string | null });
    state.members.set(id, [
      { user_id: user.id, role: 'owner', visibility: 'all', team_ids: [], is_owner: true, role_id: null, role_name: 'Owner', kind: 'regular' },
    ]);
    state.roles.set(id, []);
    state.tags.set(id, []);
    return json(state.projects.get(id), 201);
  });

  route('POST', '/v1/projects/{project_id}/leave', 'bearer', ({ state, user, params }) => {
    const members = state.members.get(params.project_id!)!;
    const me = members.find((member) => member.user_id === user.id)!;
    if (isOwner(me) && members.filter(isOwner).length === 1) {
      return problem(409, 'last_owner', 'Appoint another owner first');
    }
    members.splice(members.indexOf(me), 1);
    for (const [token, access] of state.tokens) {
      if (access.userId === user.id && access.projectId === params.project_id) state.tokens.delete(token);
    }
    return empty();
  });
}

/** POST /_control/invitations {id, status}: an invitation is revoked (or opened again) meanwhile. */
export function invitationControl(state: State, input: { id?: unknown; status?: unknown }): Reply {
  const invitation = invitationsOf(state).find((entry) => entry.id === input.id);
  if (!invitation) return notFound('No such invitation');
  if (input.status !== 'open' && input.status !== 'revoked') return problem(400, 'bad_request', 'status is "open" or "revoked"');
  invitation.status = input.status;
  return empty();
}
