import { useParams } from '../../../../../core/navigation';
import { splitLayout } from '../../../../../core/navigation/routeKit';
import { RealtimeProvider } from '../../../../../core/realtime';
import InboxScreen from '../../../../../inbox/InboxScreen';
import '../../../../../inbox/slots';

// Until the project scope keeps the realtime connection, the inbox holds it while shown.
function LiveInbox() {
  const { projectId = '' } = useParams();
  return <RealtimeProvider projectId={projectId}><InboxScreen /></RealtimeProvider>;
}

export default splitLayout(LiveInbox, { param: 'conversationId' });
