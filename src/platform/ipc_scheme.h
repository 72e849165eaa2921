// The IPC endpoint: one POST per call, the command name as the path.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/ipc.h"
#include "platform/page_link.h"

namespace velmor::platform {

// `label`: the calling webview's window label, empty for any other webview.
void serve_ipc(WebKitURISchemeRequest* request, IpcRouter& router, const std::string& label);

// A JSON call's arguments: an object, or none at all.
void set_json_payload(Invocation& call, std::string_view body);

}  // namespace velmor::platform
