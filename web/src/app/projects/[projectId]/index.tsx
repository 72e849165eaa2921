import { ProjectRedirect } from '../../../core/navigation/routeKit';
import { homePath } from '../../../core/navigation/nav';

export default function ProjectHome() {
  return <ProjectRedirect target={homePath} />;
}
