// Buttons, links, the copy button and the spinner.

import {
  forwardRef, useEffect, useRef, useState, type AnchorHTMLAttributes, type ButtonHTMLAttributes, type MouseEvent,
  type ReactNode,
} from 'react';
import { copyText } from '../core/desktop/clipboard';
import { useMessages } from '../core/i18n/provider';
import { useDisabled } from './disabled';
import { Icon, type IconName } from './icons';
import { kitRouter, type NavigateOptions } from './navigation';
import { counterText } from './rules';
import { Tooltip } from './tooltip';
import { uiMessages } from './uiMessages';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger' | 'danger-soft';
export type ControlSize = 'sm' | 'md' | 'lg';

const ICON_SIZE: Record<ControlSize, number> = { sm: 16, md: 18, lg: 20 };

export function Spinner({ size = 18, label, color }: { size?: number; label?: string; color?: string }) {
  const ui = useMessages(uiMessages);
  return (
    <svg className="kit-spinner" width={size} height={size} viewBox="0 0 24 24" role="img" aria-label={label ?? ui.loading}
      style={color ? { color } : undefined}>
      <circle cx="12" cy="12" r="9" fill="none" stroke="currentColor" strokeOpacity="0.18" strokeWidth="2.4" />
      <path d="M12 3a9 9 0 0 1 9 9" fill="none" stroke="currentColor" strokeWidth="2.4" strokeLinecap="round" />
    </svg>
  );
}

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onClick' | 'title'> {
  variant?: ButtonVariant;
  size?: ControlSize;
  icon?: IconName | undefined;
  iconRight?: IconName | undefined;
  loading?: boolean | undefined;
  block?: boolean | undefined;
  title?: string | undefined;
  onPress?: ((event: MouseEvent<HTMLButtonElement>) => void) | undefined;
}

export const buttonClass = (variant: ButtonVariant, size: ControlSize, block?: boolean, extra?: string) =>
  ['kit-button', `kit-button-${variant}`, `kit-size-${size}`, block && 'kit-block', extra].filter(Boolean).join(' ');

function ButtonInside({ icon, iconRight, loading, size, children }: {
  icon?: IconName | undefined; iconRight?: IconName | undefined; loading?: boolean | undefined; size: ControlSize;
  children?: ReactNode;
}) {
  const iconSize = ICON_SIZE[size];
  return (
    <>
      {loading ? <Spinner size={iconSize - 2} color="currentColor" /> : icon && <Icon name={icon} size={iconSize} color="currentColor" />}
      {children !== undefined && children !== null && children !== '' && <span className="kit-button-text">{children}</span>}
      {!loading && iconRight && <Icon name={iconRight} size={iconSize} color="currentColor" />}
    </>
  );
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button({
  variant = 'secondary', size = 'md', icon, iconRight, loading, block, title, disabled, onPress, children, className,
  type = 'button', ...rest
}, ref) {
  const off = useDisabled(disabled) || !!loading;
  const button = (
    <button
      ref={ref}
      type={type}
      className={buttonClass(variant, size, block, className)}
      disabled={off}
      aria-busy={loading || undefined}
      data-icon={icon && children ? '' : undefined}
      onClick={onPress}
      {...rest}
    >
      <ButtonInside icon={icon} iconRight={iconRight} loading={loading} size={size}>{children}</ButtonInside>
    </button>
  );
  return title ? <Tooltip content={title}>{button}</Tooltip> : button;
});

export interface IconButtonProps extends Omit<ButtonProps, 'icon' | 'children' | 'title' | 'block' | 'iconRight'> {
  icon: IconName;
  label: string;
  tooltip?: boolean;
  count?: number | undefined;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton({
  icon, label, tooltip = true, count, variant = 'ghost', size = 'md', loading, disabled, onPress, className, type = 'button',
  ...rest
}, ref) {
  const ui = useMessages(uiMessages);
  const off = useDisabled(disabled) || !!loading;
  const name = count ? ui.t('counted', { label, count: counterText(count) }) : label;
  const button = (
    <button
      ref={ref}
      type={type}
      className={buttonClass(variant, size, false, ['kit-icon-button', className].filter(Boolean).join(' '))}
      disabled={off}
      aria-busy={loading || undefined}
      aria-label={name}
      onClick={onPress}
      {...rest}
    >
      <ButtonInside icon={icon} loading={loading} size={size} />
      {!!count && <span className="kit-count-badge" aria-hidden>{counterText(count)}</span>}
    </button>
  );
  return tooltip ? <Tooltip content={label}>{button}</Tooltip> : button;
});

interface LinkOwn {
  to: string;
  replace?: boolean;
  state?: unknown;
  root?: boolean;
  onPress?: ((event: MouseEvent<HTMLAnchorElement>) => void) | undefined;
}

type AnchorRest = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href' | 'onClick'>;

function useLinkPress({ to, replace, state, root, onPress }: LinkOwn) {
  const options: NavigateOptions = { replace, state, root };
  return {
    href: kitRouter().href(to, options),
    onClick(event: MouseEvent<HTMLAnchorElement>) {
      onPress?.(event);
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
      event.preventDefault();
      kitRouter().navigate(to, options);
    },
  };
}

export interface LinkProps extends LinkOwn, AnchorRest {
  tone?: 'lagoon' | 'ink' | 'inherit';
}

export const Link = forwardRef<HTMLAnchorElement, LinkProps>(function Link({
  to, replace, state, root, onPress, tone = 'lagoon', children, className, ...rest
}, ref) {
  const press = useLinkPress({ to, replace, state, root, onPress });
  const plain = typeof children === 'string' || typeof children === 'number';
  const look = plain ? `kit-link kit-link-${tone}` : 'kit-link-bare';
  return <a ref={ref} {...press} className={[look, className].filter(Boolean).join(' ')} {...rest}>{children}</a>;
});

export interface LinkButtonProps extends LinkOwn, AnchorRest {
  variant?: ButtonVariant;
  size?: ControlSize;
  icon?: IconName;
  iconRight?: IconName;
  block?: boolean;
}

export const LinkButton = forwardRef<HTMLAnchorElement, LinkButtonProps>(function LinkButton({
  to, replace, state, root, onPress, variant = 'secondary', size = 'md', icon, iconRight, block, children, className, ...rest
}, ref) {
  const press = useLinkPress({ to, replace, state, root, onPress });
  return (
    <a ref={ref} {...press} className={buttonClass(variant, size, block, className)} data-icon={icon && children ? '' : undefined} {...rest}>
      <ButtonInside icon={icon} iconRight={iconRight} size={size}>{children}</ButtonInside>
    </a>
  );
});

export const COPY_FEEDBACK_MS = 1600;

export interface CopyButtonProps {
  value: string;
  label?: string;
  variant?: ButtonVariant;
  size?: ControlSize;
  iconOnly?: boolean;
  disabled?: boolean;
  onCopied?: () => void;
}

export function CopyButton({ value, label, variant = 'ghost', size = 'sm', iconOnly, disabled, onCopied }: CopyButtonProps) {
  const ui = useMessages(uiMessages);
  const [result, setResult] = useState<'copied' | 'failed' | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    const copied = await copyText(value);
    setResult(copied ? 'copied' : 'failed');
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setResult(null), COPY_FEEDBACK_MS);
    if (copied) onCopied?.();
  };
  const text = result === 'copied' ? ui.copied : result === 'failed' ? ui.copyFailed : (label ?? ui.copy);
  const icon: IconName = result === 'copied' ? 'check' : result === 'failed' ? 'warning' : 'copy';
  if (iconOnly) {
    return (
      <IconButton icon={icon} label={text} variant={variant} size={size} disabled={disabled} onPress={() => void copy()}
        className={result ? `kit-copy-${result}` : undefined} tooltip={false} />
    );
  }
  return (
    <Button icon={icon} variant={variant} size={size} disabled={disabled} onPress={() => void copy()}
      className={result ? `kit-copy-${result}` : undefined}>
      <span aria-live="polite">{text}</span>
    </Button>
  );
}
