// The commands that the shell answers from its own state and from system services, and the
// desktop state record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config.h"
#include "platform/app.h"
#include "platform/badge.h"
#include "platform/clipboard.h"
#include "platform/login_item.h"
#include "platform/opener.h"
#include "result.h"
#include "settings.h"
#include "window.h"

namespace velmor::desktop {

// The system services behind the local commands; registered once as managed state.
struct Services {
    std::shared_ptr<platform::Badge> badge;
    std::shared_ptr<platform::LoginItem> login_item;
    std::shared_ptr<platform::Clipboard> clipboard;
    std::shared_ptr<platform::UrlOpener> opener;
    std::filesystem::path machine_info = "/etc/machine-info";
    // Rebuilds the menu bar and the tray menu in the current language.
    std::function<Result<void>(platform::App&)> rebuild_menus;
};

// The services of this desktop session for the application of `context`.
std::shared_ptr<Services> system_services(const config::Context& context);

struct DesktopState {
    bool visible = false;
    bool fullscreen = false;
    bool do_not_disturb = false;
    bool autostart = false;
    bool updates = false;
    double zoom = 1.0;
    std::string version;
    std::string device_name;
};

// The page's record: camelCase keys in this order; a zoom that is not finite is null.
void to_json(nlohmann::ordered_json& j, const DesktopState& s);

DesktopState desktop_state(platform::App& app, const Settings& settings, const window::Shown& shown);
// Shows `count` on the dock badge of the main window; 0 or less removes it.
Result<void> set_badge(platform::App& app, std::int64_t count);
// Stores the language and rebuilds the menus, unless it is already the interface language.
Result<void> set_language(platform::App& app, Settings& settings, Language language);
// Parses the text as an absolute URL and hands it to the external-link policy.
Result<void> open_external(platform::App& app, const std::string& url);
Result<void> set_autostart(platform::App& app, bool on);
// `done` receives the clipboard's text, or its error, once the system answers.
void clipboard_read(platform::App& app, std::function<void(Result<std::string>)> done);
Result<void> clipboard_write(platform::App& app, const std::string& text);

// The device name: the localized name when the system has one, else the host name read as
// UTF-8; white space trimmed at both ends; at most 64 characters; "Desktop" when empty.
std::string device_name(const std::optional<std::string>& localized, std::string_view host_name);

}  // namespace velmor::desktop
