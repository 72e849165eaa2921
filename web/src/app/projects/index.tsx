import { placeholder } from '../../core/navigation/routeKit';

export default placeholder('./projects/index.tsx');
