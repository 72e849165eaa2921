// The extension's road. It serves only the main frame of a document of the internal origin,
// which stands for the scheme road's Origin check.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/page_link.h"
#include "platform/page_road.h"

namespace velmor::platform {

class RoadService {
public:
    // `label`: the calling webview's window label, empty for any other webview.
    gboolean serve_road(WebKitUserMessage* message, IpcRouter& router, const std::string& label);

private:
    // A web process hands over its ring with its first call; the newest few are kept.
    void adopt_ring(WebKitUserMessage* message, std::uint64_t id);

    // Rings of the web processes by id (main thread); calls in flight keep theirs mapped.
    std::map<std::uint64_t, std::shared_ptr<road::Ring>> rings_;
    std::deque<std::uint64_t> ring_order_;
};

}  // namespace velmor::platform
