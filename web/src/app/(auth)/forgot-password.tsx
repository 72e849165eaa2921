import { placeholder } from '../../core/navigation/routeKit';

export default placeholder('./(auth)/forgot-password.tsx');
