// The account pages' frame: the title, the five tabs and the page of the tab below.

import { useMessages } from '../core/i18n';
import { Stage, useLocation } from '../core/navigation';
import { PageHeaderView } from '../kit/page';
import { AccountFrame } from './AccountFrame';
import { accountMessages } from './messages';
import { ACCOUNT_TABS, activeTab } from './rules';
import './pages.css';

export function AccountLayout() {
  const texts = useMessages(accountMessages);
  const { pathname } = useLocation();
  const active = activeTab(pathname);
  const tabs = ACCOUNT_TABS.map(({ path, label }) => ({ label: texts[label], to: path, active: path === active }));
  return (
    <AccountFrame>
      <div className="account-pages">
        <PageHeaderView title={texts.title} tabs={tabs} tabsLabel={texts.title} />
        <Stage />
      </div>
    </AccountFrame>
  );
}
