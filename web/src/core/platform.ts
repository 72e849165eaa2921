// Platform flags: how the page tells the desktop program from a browser. Computed once at load.

export type Platform = 'windows' | 'macos' | 'linux' | 'web';

// The property of the window through which the program's webview answers the page's commands.
export const BRIDGE_KEY = '__VELMOR_IPC__';

export interface PlatformFlags {
  isDesktop: boolean;
  isNative: boolean;
  isWebBrowser: boolean;
  platform: Platform;
  isApple: boolean;
  hasWebAuthn: boolean;
}

export interface PlatformEnvironment {
  hasBridge: boolean;
  userAgent: string;
  hasPublicKeyCredential: boolean;
}

export function platformFlags(env: PlatformEnvironment): PlatformFlags {
  const isDesktop = env.hasBridge;
  const isNative = false;
  const isWebBrowser = !isDesktop && !isNative;
  let platform: Platform = 'web';
  if (isDesktop) {
    if (/windows/i.test(env.userAgent)) platform = 'windows';
    else if (/linux/i.test(env.userAgent)) platform = 'linux';
    else platform = 'macos';
  }
  return {
    isDesktop,
    isNative,
    isWebBrowser,
    platform,
    isApple: /Mac|iPhone|iPad/.test(env.userAgent),
    // Passkeys are never offered on the desktop.
    hasWebAuthn: isWebBrowser && env.hasPublicKeyCredential,
  };
}

function currentEnvironment(): PlatformEnvironment {
  const w = typeof window === 'undefined' ? undefined : (window as unknown as Record<string, unknown>);
  return {
    hasBridge: w !== undefined && w[BRIDGE_KEY] != null,
    userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
    hasPublicKeyCredential: w !== undefined && typeof w.PublicKeyCredential === 'function',
  };
}

export const { isDesktop, isNative, isWebBrowser, platform, isApple, hasWebAuthn } = platformFlags(
  currentEnvironment(),
);

export function isCoarsePointer(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;
  } catch {
    return false;
  }
}
