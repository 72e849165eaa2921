import { splitLayout } from '../../../../../core/navigation/routeKit';
import InboxScreen from '../../../../../inbox/InboxScreen';

export default splitLayout(InboxScreen, { param: 'conversationId' });
