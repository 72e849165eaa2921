import ScheduledScreen from '../../../../inbox/live/ScheduledScreen';
import { guarded } from '../../../../core/permissions';

export default guarded(['chats.conversations.view'], ScheduledScreen);
