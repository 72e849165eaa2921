import { placeholder } from '../../../../../core/navigation/routeKit';

export default placeholder('./projects/[projectId]/settings/automation/index.tsx');
