import { legacyRedirect } from '../../../../core/navigation/routeKit';

export default legacyRedirect('contacts/fields');
