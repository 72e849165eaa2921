import { guarded, placeholder } from '../../../../core/navigation/routeKit';

export default guarded(['crm.pipelines.manage'], placeholder('./projects/[projectId]/settings/pipelines.tsx'));
