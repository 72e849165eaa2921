import { AuthFrame } from '../../auth/AuthFrame';
import { Stage } from '../../core/navigation/context';

export default function AuthLayout() {
  return (
    <AuthFrame>
      <Stage />
    </AuthFrame>
  );
}
