import { guarded, placeholder } from '../../../../core/navigation/routeKit';

export default guarded(['crm.contacts.merge'], placeholder('./projects/[projectId]/contacts/duplicates.tsx'));
