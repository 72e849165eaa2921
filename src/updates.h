// Updates are offered only when the configuration holds endpoints and a key.
#pragma once

#include <nlohmann/json.hpp>

namespace velmor::updates {

// True when the "updater" settings carry a non-empty "pubkey" text and a non-empty "endpoints" list.
bool configured(const nlohmann::json& plugins);
// The same for the compiled-in context.
bool configured();

}  // namespace velmor::updates
