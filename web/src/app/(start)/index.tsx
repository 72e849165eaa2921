import { placeholder } from '../../core/navigation/routeKit';

export default placeholder('./(start)/index.tsx');
