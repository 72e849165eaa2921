// The two kinds of answer to a page call: over the IPC scheme, and over the extension's road.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/ipc.h"
#include "platform/page_road.h"

namespace velmor::platform {

// The scheme road: the answer finishes WebKit's request.
std::shared_ptr<Responder> scheme_responder(WebKitURISchemeRequest* request, std::string origin);

// The extension's road: the answer is the reply to the call's user message. A raw answer that
// fits goes into the caller's slot of its ring; the message then carries only its length.
std::shared_ptr<Responder> road_responder(WebKitUserMessage* message, std::shared_ptr<road::Ring> ring, int slot);

}  // namespace velmor::platform
