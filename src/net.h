// The network policy and the two HTTP clients.
#pragma once

#include <memory>
#include <string>

#include "result.h"

namespace velmor::net {

// The exchange client and the socket client; filled in by the network policy.
class Net {};

// Builds both clients with the given user agent.
Result<std::shared_ptr<Net>> build(const std::string& user_agent);

}  // namespace velmor::net
