import { guarded, placeholder } from '../../../../core/navigation/routeKit';

export default guarded(['crm.contacts.erase'], placeholder('./projects/[projectId]/contacts/erasures.tsx'));
