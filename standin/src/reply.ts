// Answers of the stand-in: JSON, problem documents and raw bodies.

export interface Reply {
  status: number;
  headers?: Record<string, string>;
  body?: unknown;
}

export interface FieldError {
  field: string;
  message: string;
}

export function json(body: unknown, status = 200, headers: Record<string, string> = {}): Reply {
  return { status, headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) };
}

export function empty(status = 204): Reply {
  return { status };
}

export function problem(status: number, code: string, title: string,
  extra: { detail?: string; errors?: FieldError[]; retry_after?: number } = {}): Reply {
  const document = { type: `urn:velmor:error:${code}`, code, title, status, ...extra };
  return {
    status,
    headers: { 'content-type': 'application/problem+json' },
    body: document,
  };
}

export const notFound = (what = 'The resource was not found') => problem(404, 'not_found', what);

export const unauthenticated = (detail: string) =>
  problem(401, 'unauthenticated', 'Authentication required', { detail });

export const forbidden = (detail: string) => problem(403, 'permission_denied', 'Permission denied', { detail });

export function invalid(errors: FieldError[]): Reply {
  return problem(422, 'validation_failed', 'Validation failed', { errors });
}
