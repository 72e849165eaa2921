import { placeholder } from '../../../../core/navigation/routeKit';

export default placeholder('./projects/[projectId]/conversations/scheduled.tsx');
