// One owner's schedule: none yet (and what applies instead), or the week and its exceptions.

import { useState } from 'react';
import { useMessages } from '../../../core/i18n/provider';
import { systemTimeZone } from '../../../core/i18n/locale';
import { Button } from '../../../kit/buttons';
import { EmptyState, ErrorState, SkeletonList } from '../../../kit/states';
import { routingMessages } from '../routingMessages';
import { useSchedule, useSchedules, type Owner } from './data';
import { ExceptionsPanel } from './ExceptionsPanel';
import { defaultWeek } from './schedule';
import { WeekEditor } from './WeekEditor';
import './schedules.css';

export interface OwnerScheduleProps {
  projectId: string;
  owner: Owner;
  /** Whether the member may change it (and the project is not moving). */
  canManage: boolean;
  /** For a member: their teams, first to last. */
  teams?: readonly { id: string; name: string }[];
  /** Opens a wider schedule (the team's or the project's). */
  onOpen?: (owner: Owner) => void;
  onDirtyChange?: (dirty: boolean) => void;
}

export function OwnerSchedule({ projectId, owner, canManage, teams = [], onOpen, onDirtyChange = () => {} }: OwnerScheduleProps) {
  const r = useMessages(routingMessages);
  const query = useSchedule(projectId, owner);
  const project: Owner = { kind: 'project', id: projectId };
  // What applies instead: the member's teams' schedules, then the project's (the same per-owner queries).
  const wider = useSchedules(projectId, owner.kind === 'project' ? [] : [
    ...(owner.kind === 'member' ? teams.map((team) => ({ kind: 'team' as const, id: team.id })) : []), project,
  ]);
  const [creating, setCreating] = useState(false);

  if (query.isPending) return <SkeletonList rows={4} avatar={false} />;
  if (query.isError) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  const schedule = query.data;

  if (!schedule && !creating) {
    const projectSchedule = wider.at(-1)?.data;
    const team = owner.kind === 'member' ? teams.find((_, i) => wider[i]?.data) : undefined;
    const applies = owner.kind === 'member'
      ? team ? r.t('appliesTeam', { name: team.name }) : projectSchedule ? r.appliesProject : r.appliesNone
      : owner.kind === 'team' && !projectSchedule ? r.appliesNone : null;
    const target: Owner | null = team ? { kind: 'team', id: team.id } : owner.kind !== 'project' && projectSchedule ? project : null;
    const text = owner.kind === 'project' ? r.noScheduleProject : owner.kind === 'team' ? r.noScheduleTeam : r.noScheduleMember;
    return (
      <EmptyState icon="calendar" title={r.noSchedule} action={canManage && (
        <Button variant="primary" icon="plus" onPress={() => setCreating(true)}>{r.setSchedule}</Button>
      )} secondary={target && onOpen && (
        <Button onPress={() => onOpen(target)}>{target.kind === 'team' ? r.openTeamSchedule : r.openProjectSchedule}</Button>
      )}>
        {text}{applies && <> {applies}</>}
      </EmptyState>
    );
  }

  const zone = wider.at(-1)?.data?.week.timezone ?? systemTimeZone();
  return (
    <div className="schedule-owner">
      <WeekEditor
        key={schedule ? 'saved' : 'new'}
        projectId={projectId}
        owner={owner}
        week={schedule ? schedule.week : defaultWeek(owner.kind === 'project' ? systemTimeZone() : zone)}
        isNew={!schedule}
        canManage={canManage}
        onDirtyChange={onDirtyChange}
        onCancelNew={() => setCreating(false)}
      />
      {schedule && <ExceptionsPanel projectId={projectId} owner={owner} schedule={schedule} canManage={canManage} />}
    </div>
  );
}
