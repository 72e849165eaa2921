#include "links.h"

#include "platform/app.h"
#include "window.h"

namespace velmor::links {

void on_deep_link_event(platform::App& app, std::vector<std::string> urls) {
    for (const auto& url : urls) handle_deep_link(app, url);
}

void handle_deep_link(platform::App& app, const std::string& url) {
    app.state<Arrivals>().push_link(url);
    window::show(app);
}

void deliver_opened(platform::App& app, const std::string& path) {
    app.state<Arrivals>().push_opened(path);
    window::show(app);
    window::emit(app, "opened", nullptr);
}

}  // namespace velmor::links
