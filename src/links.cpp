#include "links.h"

#include <utility>

#include "net.h"
#include "platform/app.h"
#include "platform/main_loop.h"
#include "runtime/runtime.h"
#include "window.h"

namespace velmor::links {

namespace {

// Shows the window, then tells the page what waits, on the main thread in that order.
void announce(platform::App& app, std::string_view kind) {
    if (platform::is_main_thread()) {
        window::show(app);
        window::emit(app, kind, nullptr);
        return;
    }
    runtime::on_main([&app, kind = std::string(kind)] {
        window::show(app);
        window::emit(app, kind, nullptr);
    });
}

}  // namespace

bool is_page_path(std::string_view text) { return text.starts_with('/') && !text.starts_with("//"); }

void deliver_opened(platform::App& app, const std::string& path) {
    // The queue holds page paths only: whatever a notification carried that is none goes home.
    app.state<Arrivals>().push_opened(is_page_path(path) ? path : "/");
    announce(app, "opened");
}

void handle_deep_link(platform::App& app, urls::url_view url) {
    if (url.scheme() != SCHEME) return;
    if (url.has_authority() && url.host_type() == urls::host_type::name && url.host() == "notification") {
        for (const auto& param : url.params()) {
            if (param.key != "path") continue;
            // Only the first "path" counts; a refused one makes this an ordinary link.
            if (is_page_path(param.value)) return deliver_opened(app, param.value);
            break;
        }
    }
    app.state<Arrivals>().push_link(std::string(url.buffer()));
    announce(app, "links");
}

void handle_deep_link(platform::App& app, const std::string& text) {
    if (auto url = net::parse_url(text)) handle_deep_link(app, *url);
}

void on_deep_link_event(platform::App& app, const std::vector<std::string>& texts) {
    std::vector<urls::url> parsed;
    for (const auto& text : texts) {
        auto url = net::parse_url(text);
        if (!url) return;  // one unreadable link drops the whole event
        parsed.push_back(std::move(*url));
    }
    for (const auto& url : parsed) handle_deep_link(app, url);
}

}  // namespace velmor::links
