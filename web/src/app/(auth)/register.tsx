import { placeholder } from '../../core/navigation/routeKit';

export default placeholder('./(auth)/register.tsx');
