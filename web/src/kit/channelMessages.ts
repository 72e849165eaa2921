// Channel type labels.

import { defineMessages } from '../core/i18n/messages';

export const CHANNEL_LABELS = defineMessages({
  ru: {
    tg_user: 'Telegram, аккаунт',
    tg_bot: 'Telegram-бот',
    tg_business: 'Telegram Business',
    wa_user: 'WhatsApp, аккаунт',
    wa_cloud: 'WhatsApp Business API',
    max_user: 'MAX, аккаунт',
    max_bot: 'MAX-бот',
    vk_group: 'VK-сообщество',
    fb_page: 'Facebook Messenger',
    ig_business: 'Instagram',
    viber_bot: 'Viber-бот',
    sandbox: 'Песочница',
    a1_pbx: 'Телефония A1',
    telfin_pbx: 'Телефония Телфин',
    web_widget: 'Сайт',
    email: 'Почта',
  },
  en: {
    tg_user: 'Telegram account',
    tg_bot: 'Telegram bot',
    tg_business: 'Telegram Business',
    wa_user: 'WhatsApp account',
    wa_cloud: 'WhatsApp Business API',
    max_user: 'MAX account',
    max_bot: 'MAX bot',
    vk_group: 'VK community',
    fb_page: 'Facebook Messenger',
    ig_business: 'Instagram',
    viber_bot: 'Viber bot',
    sandbox: 'Sandbox',
    a1_pbx: 'A1 telephony',
    telfin_pbx: 'Telfin telephony',
    web_widget: 'Website',
    email: 'Email',
  },
});
