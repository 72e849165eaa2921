// Passkeys need a web browser's credential API: the desktop program never offers them.

import { hasWebAuthn } from '../platform';

export const canUsePasskey: boolean = hasWebAuthn;

interface JsonCredentialApi {
  parseRequestOptionsFromJSON(options: unknown): PublicKeyCredentialRequestOptions;
  parseCreationOptionsFromJSON(options: unknown): PublicKeyCredentialCreationOptions;
}

const publicKeyOf = (options: unknown): unknown => {
  const record = options !== null && typeof options === 'object' ? options as Record<string, unknown> : {};
  return record.publicKey ?? options;
};

/** The platform's assertion for the server's options (WebAuthn JSON), as JSON for the server. */
export async function getPasskeyAssertion(options: unknown): Promise<unknown> {
  const publicKey = (PublicKeyCredential as unknown as JsonCredentialApi).parseRequestOptionsFromJSON(publicKeyOf(options));
  const credential = await navigator.credentials.get({ publicKey }) as PublicKeyCredential | null;
  if (!credential) throw new DOMException('No passkey was chosen', 'NotAllowedError');
  return credential.toJSON();
}

/** A new passkey made by the platform for the server's creation options (WebAuthn JSON), as JSON. */
export async function createPasskey(options: unknown): Promise<unknown> {
  const publicKey = (PublicKeyCredential as unknown as JsonCredentialApi).parseCreationOptionsFromJSON(publicKeyOf(options));
  const credential = await navigator.credentials.create({ publicKey }) as PublicKeyCredential | null;
  if (!credential) throw new DOMException('No passkey was made', 'NotAllowedError');
  return credential.toJSON();
}
