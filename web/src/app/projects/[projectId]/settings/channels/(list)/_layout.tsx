import { placeholder, splitLayout } from '../../../../../../core/navigation/routeKit';

export default splitLayout(placeholder('./projects/[projectId]/settings/channels/(list)/_layout.tsx'), { param: 'accountId' });
