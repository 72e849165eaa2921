// The second-factor methods a partial sign-in can be confirmed with here.

export type Method = 'totp' | 'passkey' | 'recovery_code';

const KNOWN: readonly Method[] = ['totp', 'passkey', 'recovery_code'];

export interface MethodChoice {
  methods: Method[];
  selected: Method;
  /** The account has passkeys only, and passkeys do not work here. */
  passkeyElsewhere: boolean;
}

/** The server's methods that are known, in its order (all when none is); passkeys only where they work. */
export function chooseMethods(offered: readonly string[] | undefined, passkeys: boolean): MethodChoice {
  const known = (offered ?? []).filter((m): m is Method => (KNOWN as readonly string[]).includes(m));
  const listed = known.length > 0 ? known : [...KNOWN];
  const usable = listed.filter((m) => passkeys || m !== 'passkey');
  // A recovery code is always a way in when nothing else works here.
  const methods: Method[] = usable.length > 0 ? usable : ['recovery_code'];
  const passkeyElsewhere = !passkeys && known.includes('passkey') && !known.includes('totp');
  return { methods, selected: methods[0]!, passkeyElsewhere };
}
