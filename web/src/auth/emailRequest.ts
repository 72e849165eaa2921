// A form of one e-mail address that sends it once valid: the reset request and a new
// confirmation link. The screens differ only in the call, its limit and what they show after.

import { useRef, useState } from 'react';
import { isHandledError } from '../core/api';
import { useCooldown } from './cooldown';
import { emailProblem, type Shown } from './rules';

export function useEmailRequest(send: (email: string) => Promise<unknown>, fallback: number, initial = '') {
  const [email, setEmail] = useState(initial);
  const [error, setError] = useState<Shown | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const cooldown = useCooldown();
  const emailRef = useRef<HTMLInputElement>(null);

  const submit = async () => {
    if (busy || cooldown.active) return;
    const found = emailProblem(email);
    setError(found);
    if (found) {
      emailRef.current?.focus();
      return;
    }
    const address = email.trim();
    setBusy(true);
    setFailure(null);
    setSentTo(null);
    try {
      await send(address);
      setSentTo(address);
    } catch (caught) {
      if (!cooldown.catch429(caught, fallback) && !isHandledError(caught)) setFailure(caught);
    } finally {
      setBusy(false);
    }
  };

  return { email, setEmail, error, failure, busy, sentTo, setSentTo, cooldown, emailRef, submit };
}
