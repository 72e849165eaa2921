import { placeholder } from '../../../../core/navigation/routeKit';

export default placeholder('./projects/[projectId]/me/profile.tsx');
