export { ProjectFallback as default } from '../../../core/navigation/routeKit';
