import { soloLayout } from '../../core/navigation/routeKit';
import { SignupsScreen } from '../../account/SignupsScreen';

export default soloLayout(SignupsScreen);
