// Deep links and opened notification paths waiting for the page.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/url_view.hpp>

namespace velmor::links {

class Arrivals {
public:
    void push_link(std::string url) {
        std::lock_guard g(links_lock_);
        links_.push_back(std::move(url));
    }
    void push_opened(std::string path) {
        std::lock_guard g(opened_lock_);
        opened_.push_back(std::move(path));
    }
    // Takes the whole queue in one step.
    std::vector<std::string> take_links() {
        std::lock_guard g(links_lock_);
        return std::exchange(links_, {});
    }
    std::vector<std::string> take_opened() {
        std::lock_guard g(opened_lock_);
        return std::exchange(opened_, {});
    }

private:
    std::mutex links_lock_, opened_lock_;
    std::vector<std::string> links_, opened_;
};

}  // namespace velmor::links

namespace velmor::platform {
class App;
}

namespace velmor::links {

namespace urls = boost::urls;

// The program's own URL scheme.
inline constexpr std::string_view SCHEME = "velmor";

// A page path: it begins with "/" but not with "//" (which would name a host).
bool is_page_path(std::string_view text);

// Queues a page path for the page (any other text as "/"), shows the window, then sends "opened".
// From any thread: off the main thread the window and the event are handed to it.
void deliver_opened(platform::App& app, const std::string& path);
// The deep-link rule: a notification link with an acceptable first "path" opens that page path;
// any other link of the scheme is queued whole for the page, the window shown and "links" sent;
// another scheme, or a text that is no URL, changes nothing.
void handle_deep_link(platform::App& app, urls::url_view url);
void handle_deep_link(platform::App& app, const std::string& url);
// Links that arrived while the program runs (a second launch); one that does not parse drops all.
void on_deep_link_event(platform::App& app, const std::vector<std::string>& urls);

}  // namespace velmor::links
