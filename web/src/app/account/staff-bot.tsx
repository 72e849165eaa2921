import { placeholder } from '../../core/navigation/routeKit';

export default placeholder('./account/staff-bot.tsx');
