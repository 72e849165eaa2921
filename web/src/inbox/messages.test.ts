import { describe, expect, test } from 'vitest';
import { messagesFor } from '../core/i18n';
import { failedOperationText, messages, platformError } from './messages';

describe('platform errors', () => {
  const en = messagesFor(messages, 'en');
  const ru = messagesFor(messages, 'ru');
  test.each([
    ['rejected', 'rejected by the platform', 'площадка отклонила'],
    ['reply_window_closed', 'the reply window is closed', 'окно ответа закрыто'],
    ['template_missing', 'the platform has no such template', 'шаблона нет у площадки'],
    [null, 'reason unknown', 'причина неизвестна'],
    ['unknown', 'reason unknown', 'причина неизвестна'],
    ['E42', 'platform code E42', 'код площадки E42'],
    ['other', 'platform code other', 'код площадки other'],
    ['toString', 'platform code toString', 'код площадки toString'],
  ])('%s', (code, english, russian) => {
    expect(platformError(en, code)).toBe(english);
    expect(platformError(ru, code)).toBe(russian);
  });

  test('a failed operation reads as its text, a colon and the reason', () => {
    expect(failedOperationText(en, 'delete', 'timeout')).toBe("The platform didn't delete the message: the platform didn't respond in time");
  });
});
