import { legacyRedirect } from '../../../../core/navigation/routeKit';

export default legacyRedirect('conversations/tags');
