import { guarded, placeholder, splitLayout } from '../../../../../core/navigation/routeKit';

export default guarded(['crm.contacts.view'], splitLayout(placeholder('./projects/[projectId]/contacts/(list)/_layout.tsx'), { param: 'contactId' }));
