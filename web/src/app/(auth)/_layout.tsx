export { AuthFrame as default } from '../../auth/AuthFrame';
