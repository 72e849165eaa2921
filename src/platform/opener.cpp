/*
 * Opens a URL through GIO with the default handler for its scheme and turns a failure into the
 * Result's text.
 */
#include "platform/opener.h"

#include <gio/gio.h>

namespace velmor::platform {

namespace {

class GioOpener : public UrlOpener {
public:
    Result<void> open(const std::string& url) override {
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
        // Copied before g_clear_error() frees the message.
        std::string text = err ? err->message : "the URL could not be opened";
        g_clear_error(&err);
        return error(text);
    }
};

}  // namespace

std::shared_ptr<UrlOpener> default_opener() { return std::make_shared<GioOpener>(); }

}  // namespace velmor::platform
