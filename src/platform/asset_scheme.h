// The internal origin: every request answered from the asset table.
#pragma once

#include <webkit2/webkit2.h>

namespace velmor::platform {

void serve_app(WebKitURISchemeRequest* request);

}  // namespace velmor::platform
