// The Routing section's schedules tab: pick whose schedule, then edit it.

import { useCallback, useMemo, useState } from 'react';
import { useMembers, useTeams } from '../../../core/directory';
import { useMessages } from '../../../core/i18n/provider';
import { useBlocker, useProjectId } from '../../../core/navigation/hooks';
import { useProjectMoving } from '../../../core/navigation/projects';
import { usePermissions } from '../../../core/permissions/provider';
import { SegmentedControl } from '../../../kit/choices';
import { ConfirmDialog } from '../../../kit/confirm';
import { Field, FormGrid } from '../../../kit/form';
import { PageBody, PageHeader, Section } from '../../../kit/page';
import { Select, type Option } from '../../../kit/select';
import { Banner } from '../../../kit/states';
import { routingMessages } from '../routingMessages';
import type { Owner } from './data';
import { useSchedules } from './data';
import { OwnerSchedule } from './OwnerSchedule';
import type { OwnerKind } from './schedule';

const TEAM_HINTS = 30;

export default function SchedulesScreen() {
  const r = useMessages(routingMessages);
  const projectId = useProjectId();
  const permissions = usePermissions();
  const moving = useProjectMoving(projectId);
  const managing = permissions.has('routing.schedules.manage');
  const me = permissions.me?.user_id ?? '';
  const teams = useTeams(projectId).data ?? [];
  const members = useMembers(projectId).data ?? [];

  const [owner, setOwner] = useState<Owner>(() => (managing || !me ? { kind: 'project', id: projectId } : { kind: 'member', id: me }));
  const [dirty, setDirty] = useState(false);
  const [switchTo, setSwitchTo] = useState<Owner | null>(null);
  const blocker = useBlocker(dirty);

  const choose = (next: Owner) => {
    if (next.kind === owner.kind && next.id === owner.id) return;
    if (dirty) setSwitchTo(next);
    else setOwner(next);
  };
  const chooseKind = (kind: OwnerKind) => choose(
    kind === 'project' ? { kind, id: projectId }
      : kind === 'team' ? { kind, id: teams[0]?.id ?? '' }
        : { kind, id: me || (members[0]?.user_id ?? '') },
  );

  // The first teams get a hint from the same per-owner queries the editor uses.
  const hinted = useMemo(() => teams.slice(0, TEAM_HINTS).map((team) => ({ kind: 'team' as const, id: team.id })), [teams]);
  const hints = useSchedules(projectId, hinted);
  const teamName = (id: string) => teams.find((team) => team.id === id)?.name ?? id;
  const teamOptions: Option[] = teams.map((team, i) => ({
    value: team.id,
    label: team.name ?? team.id,
    hint: i < TEAM_HINTS && hints[i]?.isSuccess ? (hints[i]!.data ? r.hintSet : r.hintNone) : undefined,
  }));
  const memberOptions: Option[] = members
    .filter((member) => member.kind !== 'managed')
    .map((member) => {
      const ids = Array.isArray(member.team_ids) ? (member.team_ids as string[]) : [];
      return {
        value: member.user_id,
        label: member.name ?? member.email ?? member.user_id,
        hint: member.user_id === me ? r.hintYou : ids.map(teamName).join(', ') || undefined,
      };
    });
  const memberTeams = useMemo(() => {
    if (owner.kind !== 'member') return [];
    const ids = members.find((member) => member.user_id === owner.id)?.team_ids;
    return (Array.isArray(ids) ? (ids as string[]) : []).map((id) => ({ id, name: teamName(id) }));
    // teamName reads the teams list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [owner, members, teams]);

  const onDirtyChange = useCallback((value: boolean) => setDirty(value), []);
  const leaving = blocker.state === 'blocked' || switchTo !== null;
  const stay = () => {
    if (blocker.state === 'blocked') blocker.reset();
    setSwitchTo(null);
  };
  const leave = () => {
    setDirty(false);
    if (blocker.state === 'blocked') blocker.proceed();
    if (switchTo) setOwner(switchTo);
    setSwitchTo(null);
  };

  return (
    <>
      <PageHeader subtitle={r.schedulesSubtitle} />
      <PageBody>
        <div className="schedules-page">
          {moving && <Banner tone="info">{r.moving}</Banner>}
          {!managing && <Banner tone="note">{r.viewOnly}</Banner>}
          <Section title={r.whose}>
            <FormGrid columns={2}>
              <SegmentedControl value={owner.kind} onChange={chooseKind} label={r.whose} items={[
                { value: 'project', label: r.ownerProject }, { value: 'team', label: r.ownerTeam }, { value: 'member', label: r.ownerMember },
              ]} />
              {owner.kind === 'team' && (
                <Field label={r.pickTeam}>
                  <Select value={owner.id || null} onChange={(id) => choose({ kind: 'team', id })} options={teamOptions} />
                </Field>
              )}
              {owner.kind === 'member' && (
                <Field label={r.pickMember}>
                  <Select value={owner.id || null} onChange={(id) => choose({ kind: 'member', id })} options={memberOptions} searchable />
                </Field>
              )}
            </FormGrid>
            <p className="schedule-hint">{r.noSharedList}</p>
          </Section>
          {owner.id && (
            <OwnerSchedule
              key={`${owner.kind}:${owner.id}`}
              projectId={projectId}
              owner={owner}
              canManage={managing && !moving}
              teams={memberTeams}
              onOpen={choose}
              onDirtyChange={onDirtyChange}
            />
          )}
          <Section title={r.whichApplies}>
            <ul className="schedule-applies">
              <li>{r.appliesRouting}</li>
              <li>{r.appliesDeadlines}</li>
              <li>{r.appliesAnalytics}</li>
            </ul>
          </Section>
        </div>
      </PageBody>
      <ConfirmDialog
        open={leaving}
        onClose={stay}
        title={r.leaveTitle}
        consequences={r.leaveText}
        tone="warning"
        confirmLabel={r.leave}
        cancelLabel={r.cancel}
        onConfirm={leave}
      />
    </>
  );
}
