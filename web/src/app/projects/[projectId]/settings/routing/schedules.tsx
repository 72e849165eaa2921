import { guarded } from '../../../../../core/permissions';
import SchedulesScreen from '../../../../../settings/routing/schedules/SchedulesScreen';

export default guarded(['routing.schedules.view'], SchedulesScreen);
