import { placeholder } from '../core/navigation/routeKit';

export default placeholder('./session-expired.tsx');
