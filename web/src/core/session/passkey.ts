// Passkeys need a web browser's credential API: the desktop program never offers them.

import { hasWebAuthn } from '../platform';

export const canUsePasskey: boolean = hasWebAuthn;

interface JsonCredentialApi {
  parseRequestOptionsFromJSON(options: unknown): PublicKeyCredentialRequestOptions;
}

/** The platform's assertion for the server's options (WebAuthn JSON), as JSON for the server. */
export async function getPasskeyAssertion(options: unknown): Promise<unknown> {
  const record = options !== null && typeof options === 'object' ? options as Record<string, unknown> : {};
  const publicKey = (PublicKeyCredential as unknown as JsonCredentialApi).parseRequestOptionsFromJSON(
    record.publicKey ?? options,
  );
  const credential = await navigator.credentials.get({ publicKey }) as PublicKeyCredential | null;
  if (!credential) throw new DOMException('No passkey was chosen', 'NotAllowedError');
  return credential.toJSON();
}
