import NowScreen from '../../../../inbox/live/NowScreen';
import { guarded } from '../../../../core/permissions';

export default guarded(['project.analytics.view', 'routing.presence.view'], NowScreen);
