import { layoutPlaceholder } from '../../core/navigation/routeKit';

export default layoutPlaceholder('./account/_layout.tsx');
