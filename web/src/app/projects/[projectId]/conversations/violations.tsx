import ViolationsScreen from '../../../../inbox/live/ViolationsScreen';
import { guarded } from '../../../../core/permissions';

export default guarded(['moderation.violations.view'], ViolationsScreen);
