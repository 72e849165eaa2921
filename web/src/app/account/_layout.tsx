export { AccountLayout as default } from '../../account/AccountTabs';
