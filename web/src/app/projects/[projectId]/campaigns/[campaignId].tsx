import { guarded, placeholder } from '../../../../core/navigation/routeKit';

export default guarded(['project.campaigns.view'], placeholder('./projects/[projectId]/campaigns/[campaignId].tsx'));
