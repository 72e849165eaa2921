import { splitLayout } from '../../../../../core/navigation/routeKit';
import InboxScreen from '../../../../../inbox/InboxScreen';
import '../../../../../inbox/slots';

export default splitLayout(InboxScreen, { param: 'conversationId' });
