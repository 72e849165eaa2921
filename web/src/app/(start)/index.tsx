export { StartupScreen as default } from '../../core/navigation/StartupScreen';
