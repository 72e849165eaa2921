// A project that cannot be shown: archived or deleted as this device remembers it, else suspended
// or left; the user's other projects and the way to the project list.

import { useSyncExternalStore } from 'react';
import { CopyButton, Link, LinkButton } from '../../kit/buttons';
import { EmptyState } from '../../kit/states';
import { useFormat, useMessages } from '../i18n';
import { kv, KEYS, readArchivedProjects } from '../storage';
import { projectPath, useProjects } from './projects';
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
        <h1 id="screen-title">{texts.unavailableTitle}</h1>
        <p>{texts.unavailableText}</p>
      </>
    );
  }
  const name = typeof entry.name === 'string' ? entry.name : projectId;
  const archivedAt = typeof entry.archived_at === 'string' ? entry.archived_at : entry.delete_at;
  if (Date.parse(entry.delete_at) <= now) {
    return (
      <>
        <h1 id="screen-title">{shell.deletedTitle}</h1>
        <p>{shell.t('deletedText', { name, date: format.date(entry.delete_at) })}</p>
      </>
    );
  }
  return (
    <>
      <h1 id="screen-title">{shell.archivedTitle}</h1>
      <p>{shell.t('archivedText', { name, date: format.date(archivedAt), until: format.date(entry.delete_at) })}</p>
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
    <div className="screen">
      <section className="screen-card screen-card-wide" aria-labelledby="screen-title">
        <ArchiveNote projectId={projectId} />
        {data && (
          <nav className="screen-projects" aria-labelledby="screen-projects-title">
            <h2 id="screen-projects-title">{texts.yourProjects}</h2>
            {others.length > 0 ? (
              <ul>
                {others.map((project) => (
                  <li key={project.id}>
                    <Link to={projectPath(project.id)} tone="inherit" className="screen-project">{project.name || project.id}</Link>
                  </li>
                ))}
              </ul>
            ) : (
              <EmptyState size="sm" icon="archive">{texts.noProjects}</EmptyState>
            )}
          </nav>
        )}
        <LinkButton variant="primary" to="/projects">{texts.toProjects}</LinkButton>
      </section>
    </div>
  );
}
