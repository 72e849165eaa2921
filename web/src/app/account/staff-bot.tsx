export { StaffBotPage as default } from '../../account/StaffBotPage';
