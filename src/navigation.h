// What the main webview may load, what opens outside it, where downloads land and which media it
// may capture: the rules behind the webview's hooks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/url/url_view.hpp>

#include "platform/app.h"

namespace velmor::window {

// The page's own origin: the scheme "app" only. Plain localhost is the development stand-in's
// host and stays external.
bool is_internal(boost::urls::url_view url);

// Internal, blob: and about: URLs load; anything else is handed to open_external and refused.
bool allow_navigation(platform::App& app, const std::string& url);
// Never opens a window: an internal address goes to the page as an opened path, anything else to
// open_external.
void open_new_window(platform::App& app, const std::string& url);

// "stem (n).ext" for n = 1, 2, … after "stem.ext": the first path in `folder` that `taken` does
// not claim. A suggestion without a usable last component ("", ".", "..") is named "file".
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::filesystem::path& suggested,
                                         const std::function<bool(const std::filesystem::path&)>& taken);

// The download rule. A name given to a download still running counts as taken until it ends, so
// two downloads at once never share a destination. Main thread only.
class Downloads {
public:
    bool choose_download_path(platform::App& app, platform::DownloadEvent event, std::filesystem::path& destination);

private:
    std::set<std::filesystem::path> running_;
};

// Audio alone is allowed; video, audio with video and every other kind are refused, except the
// asynchronous clipboard read, which the page's own clipboard command already grants.
bool on_permission_request(const platform::PermissionRequest& request);

// The hooks of the main window, page load aside.
platform::WindowHooks main_window_hooks(platform::App& app);

}  // namespace velmor::window
