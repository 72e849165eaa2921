/*
 * Decides what happens when the main webview wants to leave the page, open a window, save a
 * download or use a device. main_window_hooks binds these rules to the webview's hooks. Addresses
 * are parsed first and then sorted by is_internal, with outside ones passed to open_external. Only
 * the download rule keeps state: a destination is recorded when chosen and forgotten at the
 * finished event.
 */
#include "navigation.h"

#include <cstdint>
#include <system_error>

#include "config.h"
#include "links.h"
#include "net.h"
#include "open_external.h"
#include "utf8.h"

namespace velmor::window {

namespace fs = std::filesystem;

namespace {

// Path names are bytes here; the name shown is text, an ill-formed sequence replaced.
std::string as_text(const std::string& bytes) { return utf8_encode(utf8_decode_lossy(bytes)); }

}  // namespace

// Only the scheme is compared; host and path play no part.
bool is_internal(boost::urls::url_view url) { return url.scheme() == config::INTERNAL_SCHEME; }

bool allow_navigation(platform::App& app, const std::string& text) {
    auto url = net::parse_url(text);
    if (!url) return false;
    // blob: and about: are let through here although is_internal is false for them;
    // open_new_window makes no such exception.
    if (is_internal(*url) || url->scheme() == "blob" || url->scheme() == "about") return true;
    (void)open_external(app, *url);
    // The navigation is refused whether or not open_external succeeded.
    return false;
}

void open_new_window(platform::App& app, const std::string& text) {
    auto url = net::parse_url(text);
    if (!url) return;
    if (!is_internal(*url)) {
        (void)open_external(app, *url);
        return;
    }
    // The encoded parts are joined so that escapes survive: path "/a%20b", query "x=1" and
    // fragment "top" give "/a%20b?x=1#top". An empty path becomes "/", since deliver_opened
    // accepts only text that begins with a slash.
    std::string path = url->encoded_path().empty() ? "/" : std::string(url->encoded_path());
    if (url->has_query()) path += "?" + std::string(url->encoded_query());
    if (url->has_fragment()) path += "#" + std::string(url->encoded_fragment());
    links::deliver_opened(app, path);
}

// With "report.pdf" and "report (1).pdf" taken, the result is "report (2).pdf". Only the last
// extension is split off, so "a.tar.gz" becomes "a.tar (1).gz". The loop ends only when `taken`
// returns false.
fs::path free_download_path(const fs::path& folder, const fs::path& suggested,
                            const std::function<bool(const fs::path&)>& taken) {
    fs::path name = suggested.filename();
    if (name.empty() || name == "." || name == "..") name = "file";
    const std::string stem = as_text(name.stem().string());
    const std::string ext = as_text(name.extension().string());
    for (std::int32_t i = 0;; ++i) {
        fs::path candidate = folder / (i == 0 ? stem + ext : stem + " (" + std::to_string(i) + ")" + ext);
        if (!taken(candidate)) return candidate;
    }
}

// `destination` comes in as the suggestion and leaves as the chosen path. The finished event must
// bring that same path, or the name stays taken.
bool Downloads::choose_download_path(platform::App& app, platform::DownloadEvent event, fs::path& destination) {
    if (event == platform::DownloadEvent::finished) {
        running_.erase(destination);
        return true;
    }
    auto folder = app.downloads_dir();
    // Without a downloads folder the suggestion stands unchanged and is not recorded.
    if (!folder) return true;
    destination = free_download_path(*folder, destination, [this](const fs::path& p) {
        // A dangling link is a name in use too; a path that cannot be asked about is free, as the
        // download itself will tell.
        std::error_code ec;
        // With `ec` given, a failed query yields file_type::none instead of throwing.
        auto type = fs::symlink_status(p, ec).type();
        return running_.contains(p) || (type != fs::file_type::not_found && type != fs::file_type::none);
    });
    // The file may not exist on disk yet, so this entry is what makes a second download of the
    // same name move on to the next number.
    running_.insert(destination);
    return true;
}

bool on_permission_request(const platform::PermissionRequest& request) {
    using Kind = platform::PermissionRequest::Kind;
    switch (request.kind) {
        case Kind::user_media: return request.audio && !request.video;
        case Kind::clipboard: return true;
        case Kind::other: return false;
    }
    // Reached only by a value outside the listed kinds, which is refused.
    return false;
}

platform::WindowHooks main_window_hooks(platform::App& app) {
    platform::WindowHooks hooks;
    hooks.allow_navigation = [&app](const std::string& url) { return allow_navigation(app, url); };
    hooks.open_new_window = [&app](const std::string& url) { open_new_window(app, url); };
    hooks.on_permission_request = on_permission_request;
    // Copies of this closure share one Downloads through the pointer, so they see the same running
    // names. `app` is held by reference and must outlive the hooks.
    hooks.choose_download_path = [&app, downloads = std::make_shared<Downloads>()](platform::DownloadEvent event,
                                                                                   fs::path& destination) {
        return downloads->choose_download_path(app, event, destination);
    };
    return hooks;
}

}  // namespace velmor::window
