import { guarded, placeholder, splitLayout } from '../../../../../core/navigation/routeKit';

export default guarded(['crm.deals.view'], splitLayout(placeholder('./projects/[projectId]/deals/(list)/_layout.tsx'), { param: 'dealId' }));
