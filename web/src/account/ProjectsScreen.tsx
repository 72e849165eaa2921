// The person's projects outside any project: the sign-up banner, the list with its last opened
// project and leaving, the archived projects of this device, invitations, and creating a project.

import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { api, isApiError, isHandledError } from '../core/api';
import { errorRequestId, useErrorText, useFormat, useMessages } from '../core/i18n';
import {
  lastProject, PROJECTS_KEY, projectPath, useNavigate, useProjects, useSearchParams, type ProjectRecord,
} from '../core/navigation';
import { useAction } from '../core/query';
import { tokens } from '../core/session';
import { Badge } from '../kit/badges';
import { Button, CopyButton, IconButton, Spinner } from '../kit/buttons';
import { ConfirmDialog } from '../kit/confirm';
import { useDrop } from '../kit/drop';
import { PageHeaderView, Section } from '../kit/page';
import { Menu } from '../kit/menu';
import { Banner, EmptyState, ErrorState, SkeletonList } from '../kit/states';
import { toast } from '../kit/toast';
import { AccountFrame } from './AccountFrame';
import { archiveMessages } from './archiveMessages';
import { forget, isPastDeletion, useArchivedProjects } from './archived';
import { CreateProject } from './CreateProject';
import { Invitations } from './Invitations';
import { accountMessages } from './messages';
import { settled } from './queries';
import { projectTile } from './rules';
import { useSignupStatus } from './useSignupStatus';
import './pages.css';

function SignupBanner() {
  const texts = useMessages(accountMessages);
  const signup = useSignupStatus();
  const [checking, setChecking] = useState(false);
  const state = signup.data?.state;
  if (state === 'rejected') {
    return <Banner tone="danger" title={`${texts.signupRejectedTitle}.`}>{texts.signupRejectedText}</Banner>;
  }
  if (state !== 'pending') return null;
  const check = async () => {
    setChecking(true);
    const answer = await signup.refetch().finally(() => setChecking(false));
    if (answer.data?.state === 'pending') toast.info(texts.signupStillPending);
  };
  return (
    <Banner
      tone="warning"
      title={`${texts.signupPendingTitle}.`}
      actions={<Button size="sm" loading={checking} onPress={() => void check()}>{texts.checkAgain}</Button>}
    >
      {texts.signupPendingText}
    </Banner>
  );
}

function ProjectRow({ project, last, busy, onOpen, onLeave }: {
  project: ProjectRecord;
  last: boolean;
  busy: boolean;
  onOpen(): void;
  onLeave(): void;
}) {
  const texts = useMessages(accountMessages);
  return (
    <li className="account-row">
      <button type="button" className="account-row-main" onClick={onOpen} disabled={busy} aria-busy={busy || undefined}
        aria-label={texts.t('openProject', { name: project.name })}>
        <span className="account-tile" aria-hidden="true">{projectTile(project.name)}</span>
        <span className="account-row-name">{project.name}</span>
        {last && <span className="account-row-note">{texts.lastOpened}</span>}
        {busy && <Spinner size={16} />}
      </button>
      <Menu
        label={texts.t('projectMore', { name: project.name })}
        items={[{ label: texts.leaveProject, tone: 'danger', onSelect: onLeave }]}
        trigger={<IconButton icon="more" label={texts.t('projectMore', { name: project.name })} tooltip={false} />}
      />
    </li>
  );
}

function ArchivedSection({ ids }: { ids: readonly string[] }) {
  const texts = useMessages(archiveMessages);
  const format = useFormat();
  const entries = useArchivedProjects(ids);
  if (entries.length === 0) return null;
  return (
    <Section title={<>{texts.title} <Badge>{entries.length}</Badge></>}>
      <p className="account-lead">{texts.lead}</p>
      <ul className="account-rows">
        {entries.map((entry) => {
          const name = typeof entry.name === 'string' ? entry.name : entry.id;
          const past = isPastDeletion(entry);
          return (
            <li key={entry.id} className="account-row is-archived">
              <div className="account-row-main">
                <span className="account-tile is-muted" aria-hidden="true">{projectTile(name)}</span>
                <span className="account-row-name">{name}</span>
                <span className="account-row-note">{texts.t(past ? 'deleted' : 'deletes', { date: format.date(entry.delete_at) })}</span>
              </div>
              {!past && <CopyButton value={entry.id} label={texts.copyId} iconOnly />}
              <IconButton icon="close" label={texts.t('forget', { name })} onPress={() => forget(entry.id)} />
            </li>
          );
        })}
      </ul>
    </Section>
  );
}

function MyProjects({ blocked, onCreate }: { blocked: boolean; onCreate(): void }) {
  const texts = useMessages(accountMessages);
  const errorText = useErrorText();
  const client = useQueryClient();
  const navigate = useNavigate();
  const projects = useProjects();
  const [opening, setOpening] = useState<string | null>(null);
  const [leaving, setLeaving] = useState<ProjectRecord | null>(null);
  const leaveDrop = useDrop();
  const last = lastProject.get();

  const open = async (project: ProjectRecord) => {
    if (opening) return;
    setOpening(project.id);
    try {
      // The page opens only once the project's token is in hand.
      await tokens.get(project.id);
      navigate(projectPath(project.id));
    } catch (error) {
      if (isApiError(error, 'permission_denied', 'not_found')) {
        toast.warning(texts.projectUnavailable);
        void client.invalidateQueries({ queryKey: PROJECTS_KEY });
      } else if (!isHandledError(error)) {
        toast.error(errorText(error), { requestId: errorRequestId(error) });
      }
    } finally {
      setOpening(null);
    }
  };

  const leave = useAction((project: ProjectRecord, options) => api.tenancy.leave_project({ project_id: project.id }, options), {
    invalidate: [PROJECTS_KEY],
    successToast: (_, project) => texts.t('left', { name: project.name }),
    errors: { last_owner: texts.leaveLastOwner },
  });

  let body;
  if (projects.error) {
    body = <ErrorState error={projects.error} onRetry={() => void projects.refetch()} retrying={projects.isFetching} />;
  } else if (!projects.data) {
    body = <SkeletonList rows={3} />;
  } else if (projects.data.length === 0) {
    body = (
      <EmptyState
        icon="archive"
        title={texts.emptyTitle}
        action={blocked ? undefined : <Button variant="primary" icon="plus" onPress={onCreate}>{texts.createProject}</Button>}
      >
        {blocked ? texts.signupEmptyText : texts.emptyText}
      </EmptyState>
    );
  } else {
    body = (
      <ul className="account-rows">
        {projects.data.map((project) => (
          <ProjectRow
            key={project.id}
            project={project}
            last={project.id === last}
            busy={opening === project.id}
            onOpen={() => void open(project)}
            onLeave={() => {
              setLeaving(project);
              leaveDrop.show();
            }}
          />
        ))}
      </ul>
    );
  }
  return (
    <>
      <Section title={texts.myProjects}>{body}</Section>
      {projects.data && <ArchivedSection ids={projects.data.map((project) => project.id)} />}
      <ConfirmDialog
        drop={leaveDrop}
        title={texts.t('leaveTitle', { name: leaving?.name ?? '' })}
        consequences={texts.leaveC1}
        confirmLabel={texts.leaveConfirm}
        onConfirm={() => leaving && settled(leave.mutateAsync(leaving))}
      />
    </>
  );
}

export function ProjectsScreen() {
  const texts = useMessages(accountMessages);
  const signup = useSignupStatus();
  const projects = useProjects();
  const [params, setParams] = useSearchParams();
  const [creating, setCreating] = useState(false);
  const approved = (signup.data?.state ?? 'approved') === 'approved';

  // "?create=1" opens the dialog at once and leaves the address.
  const asked = params.get('create') === '1';
  useEffect(() => {
    if (!asked) return;
    setCreating(true);
    setParams((current) => {
      current.delete('create');
      return current;
    }, { replace: true });
  }, [asked, setParams]);

  const hasProjects = (projects.data?.length ?? 0) > 0;
  return (
    <div className="account-projects">
      <PageHeaderView
        title={texts.projectsTitle}
        actions={hasProjects && approved && signup.data
          ? <Button variant="primary" icon="plus" onPress={() => setCreating(true)}>{texts.createProject}</Button>
          : undefined}
      />
      <SignupBanner />
      <div className="account-columns">
        <div className="account-column">
          <MyProjects blocked={!approved} onCreate={() => setCreating(true)} />
        </div>
        <div className="account-column is-side">
          <Invitations />
        </div>
      </div>
      <CreateProject open={creating} onClose={() => setCreating(false)} />
    </div>
  );
}

export function ProjectsPage() {
  return (
    <AccountFrame>
      <ProjectsScreen />
    </AccountFrame>
  );
}
