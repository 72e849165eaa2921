// The realtime client: one gateway connection per open project, its events to the screens.

export { bus, createBus } from './bus';
export type { Bus, EventTypes } from './bus';
export { GatewayConnection } from './connection';
export type { Clock, ConnectionCallbacks, ConnectionDeps, FatalKind, ReconnectOptions } from './connection';
export { activeGateway, createProjectGateway, gateway, pageGatewayDeps } from './gateway';
export type { GatewayDeps, ProjectGateway } from './gateway';
export { RealtimeProvider, useGatewayStatus, useRealtimeEvent, useResync, useTypingFrames } from './hooks';
export { backoffDelay, cellOfTicket, closeAction, cursorOf, GatewayOfflineError, utf8Length } from './protocol';
export type { GatewayStatus, RealtimeEvent } from './protocol';
export { FeedTracker } from './tracker';
