import { placeholder } from '../../core/navigation/routeKit';

export default placeholder('./(auth)/verify-email.tsx');
