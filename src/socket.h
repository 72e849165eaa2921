// The WebSocket bridge.
#pragma once

namespace velmor::socket {

// The page's open WebSockets by id; filled in by the bridge.
class Sockets {};

}  // namespace velmor::socket
