import { redirectTo } from '../../core/navigation/routeKit';

export default redirectTo('/');
