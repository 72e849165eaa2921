// A project that cannot be shown: archived or deleted as this device remembers it, else suspended
// or left; the user's other projects and the way to the project list.

import { useSyncExternalStore } from 'react';
import { CopyButton, LinkButton } from '../../kit/buttons';
import { Frame, ProjectLinks, ScreenActions, ScreenText, ScreenTitle } from '../../kit/frame';
import { useFormat, useMessages } from '../i18n';
import { kv, KEYS, readArchivedProjects } from '../storage';
import { useProjects } from './projects';
import { screenMessages } from './screenMessages';
import { shellMessages } from './shell/shellMessages';
import './screens.css';

const watchArchived = (listener: () => void) => kv.subscribe(KEYS.archivedProjects, listener);
const readArchived = () => kv.get(KEYS.archivedProjects);

function ArchiveNote({ projectId }: { projectId: string }) {
  const texts = useMessages(screenMessages);
  const shell = useMessages(shellMessages);
  const format = useFormat();
  const raw = useSyncExternalStore(watchArchived, readArchived, readArchived);
  const now = Date.now();
  const entry = readArchivedProjects(raw, now).find((record) => record.id === projectId);
  if (!entry) {
    return (
      <>
        <ScreenTitle>{texts.unavailableTitle}</ScreenTitle>
        <ScreenText>{texts.unavailableText}</ScreenText>
      </>
    );
  }
  const name = typeof entry.name === 'string' ? entry.name : projectId;
  const archivedAt = typeof entry.archived_at === 'string' ? entry.archived_at : entry.delete_at;
  if (Date.parse(entry.delete_at) <= now) {
    return (
      <>
        <ScreenTitle>{shell.deletedTitle}</ScreenTitle>
        <ScreenText>{shell.t('deletedText', { name, date: format.date(entry.delete_at) })}</ScreenText>
      </>
    );
  }
  return (
    <>
      <ScreenTitle>{shell.archivedTitle}</ScreenTitle>
      <ScreenText>{shell.t('archivedText', { name, date: format.date(archivedAt), until: format.date(entry.delete_at) })}</ScreenText>
      <p className="screen-id">
        <span>{shell.projectId}</span>
        <code>{projectId}</code>
        <CopyButton value={projectId} iconOnly label={texts.copy} />
      </p>
    </>
  );
}

export function ProjectUnavailableScreen({ projectId }: { projectId: string }) {
  const texts = useMessages(screenMessages);
  const { data } = useProjects();
  const others = (data ?? []).filter((project) => project.id !== projectId);
  return (
    <Frame wide>
      <ArchiveNote projectId={projectId} />
      {data && (
        <section className="screen-projects" aria-labelledby="screen-projects-title">
          <h2 id="screen-projects-title">{texts.yourProjects}</h2>
          {others.length > 0
            ? <ProjectLinks projects={others.map((project) => ({ id: project.id, name: project.name || project.id }))} />
            : <ScreenText muted>{texts.noProjects}</ScreenText>}
        </section>
      )}
      <ScreenActions>
        <LinkButton variant="primary" to="/projects">{texts.toProjects}</LinkButton>
      </ScreenActions>
    </Frame>
  );
}
