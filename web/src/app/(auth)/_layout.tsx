import { layoutPlaceholder } from '../../core/navigation/routeKit';

export default layoutPlaceholder('./(auth)/_layout.tsx');
