export { ProjectsPage as default } from '../../account/ProjectsScreen';
