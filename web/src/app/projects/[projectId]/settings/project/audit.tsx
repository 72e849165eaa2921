import { placeholder } from '../../../../../core/navigation/routeKit';

export default placeholder('./projects/[projectId]/settings/project/audit.tsx');
