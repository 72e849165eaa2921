export { SplitPage as default } from '../../../../../core/navigation/routeKit';
