// Deep links and opened notification paths waiting for the page.
#pragma once

#include <mutex>
#include <utility>
#include <string>
#include <vector>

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

// A deep-link event: the URLs that arrived while the program runs.
void on_deep_link_event(platform::App& app, std::vector<std::string> urls);
// Queues or delivers one link and shows the window.
void handle_deep_link(platform::App& app, const std::string& url);
// Queues a page path for the page, shows the window and tells the page.
void deliver_opened(platform::App& app, const std::string& path);

}  // namespace velmor::links
