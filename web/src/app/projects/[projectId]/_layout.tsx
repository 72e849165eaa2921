export { ProjectLayout as default } from '../../../core/navigation/ProjectScope';
