export { LogPage as default } from '../../account/LogPage';
