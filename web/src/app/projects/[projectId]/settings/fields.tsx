import { guarded, placeholder } from '../../../../core/navigation/routeKit';

export default guarded(['crm.fields.manage'], placeholder('./projects/[projectId]/settings/fields.tsx'));
