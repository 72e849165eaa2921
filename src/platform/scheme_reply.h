// Finishing a custom-scheme request of WebKit with a whole answer.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ipc.h"

namespace velmor::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finishes a scheme request on the main thread and drops the reference the caller held.
void finish(WebKitURISchemeRequest* request, int status, const std::string& type, Bytes body, Headers headers);

Headers cors(const std::string& origin);

}  // namespace velmor::platform
