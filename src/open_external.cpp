/*
 * Chooses by scheme who opens a URL: the deep-link handler, the system's opener, or nobody, in
 * which case the caller gets an error.
 */
#include "open_external.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "desktop.h"
#include "links.h"

namespace velmor::window {

namespace {

// Schemes are compared exactly, so "HTTPS" would be refused; an eleventh entry needs the array
// size raised to compile.
constexpr std::array<std::string_view, 10> external_schemes = {"http", "https", "mailto", "tel", "sms",
                                                                "tg",   "whatsapp", "viber", "max", "vk"};

}  // namespace

Result<void> open_external(platform::App& app, boost::urls::url_view url) {
    std::string_view scheme = url.scheme();
    if (scheme == links::SCHEME) {
        links::handle_deep_link(app, url);
        return {};
    }
    if (std::find(external_schemes.begin(), external_schemes.end(), scheme) != external_schemes.end())
        return app.state<desktop::Services>().opener->open(std::string(url.buffer()));
    return error(std::string(scheme) + ": links are not opened");
}

}  // namespace velmor::window
