export { PasswordPage as default } from '../../account/PasswordPage';
