import { sectionRedirect } from '../../../../../core/navigation/routeKit';

export default sectionRedirect('integrations');
