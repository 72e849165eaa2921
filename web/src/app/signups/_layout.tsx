import { placeholder, soloLayout } from '../../core/navigation/routeKit';

export default soloLayout(placeholder('./signups/_layout.tsx'));
