import { placeholder, splitLayout } from '../../../../../core/navigation/routeKit';

export default splitLayout(placeholder('./projects/[projectId]/conversations/(list)/_layout.tsx'), { param: 'conversationId' });
