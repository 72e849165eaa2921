import { VelmorError, textField } from './error';
import { SERVICES, type Method, type RequestSpec, type ServiceName } from './operations';

export type FetchFunction = (input: string, init?: RequestInit) => Promise<Response>;

export interface ClientOptions {
  /** The API origin; one trailing "/" is tolerated. */
  baseUrl: string;
  /** Sent as the bearer token; asked anew for every call. */
  token: string | (() => string | Promise<string>);
  /** Every call goes through it; the global fetch when absent. */
  fetch?: FetchFunction;
}

export interface CallOptions {
  signal?: AbortSignal;
  idempotencyKey?: string;
  /** Extra request headers; they override the transport's own. */
  headers?: Record<string, string>;
}

/** Path and query parameters by their snake_case names; the request body under `body`. */
export type Params = Record<string, unknown> & { body?: unknown };

// The table declares no answer shapes: callers name the fields they read.
export type Answer = any;

const JSON_MEDIA = /^application\/(json|[A-Za-z0-9_.+-]+\+json)$/;

export class ApiTransport {
  readonly options: ClientOptions;

  constructor(options: ClientOptions) {
    this.options = options;
  }

  async send(method: Method, pathTemplate: string, params: Params | undefined, spec: RequestSpec,
    options: CallOptions = {}): Promise<Answer> {
    const values: Record<string, unknown> = params ?? {};
    const path = pathTemplate.replace(/\{([^}:]+)(?::[^}]*)?\}/g, (_, name: string) => {
      const value = values[name];
      if (value === null || value === undefined) throw new Error(`missing path parameter ${name}`);
      return encodeURIComponent(String(value));
    });
    let url = this.options.baseUrl.replace(/\/$/, '') + path;

    const query = new URLSearchParams();
    for (const name of spec.query ?? []) {
      const value = values[name];
      if (value === null || value === undefined) continue;
      for (const item of Array.isArray(value) ? value : [value]) query.append(name, String(item));
    }
    const search = query.toString();
    if (search) url += `?${search}`;

    const { token } = this.options;
    const headers: Record<string, string> = {
      authorization: `Bearer ${typeof token === 'function' ? await token() : token}`,
      accept: spec.text ?? 'application/json',
    };
    for (const [name, value] of Object.entries(options.headers ?? {})) headers[name.toLowerCase()] = value;
    for (const [name, header] of Object.entries(spec.headers ?? {})) {
      const value = values[name];
      if (value !== null && value !== undefined) headers[header.toLowerCase()] = String(value);
    }
    if (options.idempotencyKey !== undefined) headers['idempotency-key'] = options.idempotencyKey;

    const init: RequestInit & { duplex?: 'half' } = { method, headers };
    if (options.signal) init.signal = options.signal;
    if (spec.body && values.body !== undefined) {
      headers['content-type'] = spec.body;
      if (JSON_MEDIA.test(spec.body)) {
        init.body = JSON.stringify(values.body);
      } else {
        init.body = values.body as BodyInit;
        if (values.body instanceof ReadableStream) init.duplex = 'half';
      }
    }

    const send = this.options.fetch ?? ((input: string, request?: RequestInit) => fetch(input, request));
    const response = await send(url, init);
    const text = await response.text();
    if (response.ok && spec.text) return text;
    const value: unknown = text === '' ? undefined : JSON.parse(text);
    if (!response.ok) {
      throw new VelmorError({
        status: response.status,
        code: textField(value, 'code') ?? 'error',
        title: textField(value, 'title') ?? response.statusText,
        detail: textField(value, 'detail'),
        requestId: textField(value, 'request_id'),
        body: value,
      });
    }
    return value;
  }
}

type OperationMethod = (params?: Params, options?: CallOptions) => Promise<Answer>;

type OperationNames<S extends ServiceName> = (typeof SERVICES)[S]['operations'][number]['name'];

export type ServiceApi<S extends ServiceName> = {
  readonly transport: ApiTransport;
  request(method: Method, path: string, params: Params | undefined, spec: RequestSpec,
    options?: CallOptions): Promise<Answer>;
} & { readonly [K in OperationNames<S>]: OperationMethod };

class ServiceBase {
  readonly transport: ApiTransport;

  constructor(transport: ApiTransport) {
    this.transport = transport;
  }

  request(method: Method, path: string, params: Params | undefined, spec: RequestSpec,
    options?: CallOptions): Promise<Answer> {
    return this.transport.send(method, path, params, spec, options);
  }
}

// One class per service (AuditApi, IdentityApi, ...), its methods made from the table.
const SERVICE_CLASSES = Object.fromEntries(
  Object.entries(SERVICES).map(([property, service]) => {
    const named = { [service.className]: class extends ServiceBase {} }[service.className]!;
    for (const { name, method, path, spec } of service.operations) {
      Object.defineProperty(named.prototype, name, {
        value(this: ServiceBase, params?: Params, options?: CallOptions) {
          return this.request(method, path, params, spec, options);
        },
        writable: true,
        configurable: true,
      });
    }
    return [property, named];
  }),
) as Record<ServiceName, typeof ServiceBase>;

type Services = { readonly [S in ServiceName]: ServiceApi<S> };

export interface VelmorClient extends Services {}

/** The API client: one transport and a service object per service of the table. */
export class VelmorClient {
  readonly transport: ApiTransport;

  constructor(options: ClientOptions) {
    this.transport = new ApiTransport(options);
    for (const property of Object.keys(SERVICES) as ServiceName[]) {
      Object.defineProperty(this, property, { value: new SERVICE_CLASSES[property](this.transport), enumerable: true });
    }
  }
}
