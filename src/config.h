// The compiled-in application context: identity, the window description, the page's security
// policy and the plugin settings. Built once at start-up and never changed afterwards.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "images.h"

namespace velmor::config {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;

    static std::optional<SemVer> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
    // Semantic-version precedence: a pre-release ranks below its release, numeric identifiers
    // compare as numbers and below alphanumeric ones, build metadata is ignored.
    std::weak_ordering precedence(const SemVer& other) const;
};

struct Rgba8 {
    std::uint8_t r, g, b, a;
};

struct Size {
    double width, height;
};

struct Point {
    double x, y;
};

struct WindowDescription {
    std::string label = "main";
    bool create = false;  // built by the setup hook, not by the framework
    std::string url = "index.html";
    std::string title = "Velmor";
    Size size{1280, 820};      // inner size in logical points
    Size min_size{960, 640};
    bool center = true;        // only when no window state is stored
    bool visible = false;
    bool drag_drop_enabled = false;
    std::string theme = "light";
    Rgba8 background_color{215, 224, 230, 255};
    std::string background_throttling = "disabled";
    bool resizable = true, maximizable = true, minimizable = true, closable = true, focus = true,
         decorations = true;
    // The values below shape a macOS window only; GTK has no counterpart, so they do nothing here.
    std::string title_bar_style = "overlay";
    Point traffic_light_position{20, 32};
    bool hidden_title = true;
    bool accept_first_mouse = true;
    bool allow_link_preview = false;
    // Switches of another platform's web engine; kept as configured, unused here.
    bool use_https_scheme = true;
    std::string additional_browser_args;
};

struct PackageInfo {
    std::string name = "Velmor";
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name = "velmor-desktop";
};

struct Context {
    std::string product_name = "Velmor";
    SemVer version;
    std::string identifier;  // reverse DNS; the keychain service and the data folder's name
    std::string frontend_dist = "dist";
    std::vector<std::string> bundle_icons;
    PackageInfo package;
    images::Rgba default_window_icon;
    std::vector<WindowDescription> windows;
    std::map<std::string, std::string> csp;        // directive -> source text
    std::vector<std::string> csp_exempt;            // directives served exactly as configured
    std::vector<std::string> capabilities;
    nlohmann::json plugins;                         // settings by plugin name
};

// Origins fixed at build time.
std::string api_origin();
std::string panel_origin();
// The page's internal origin and the IPC endpoint served to it.
inline constexpr const char* INTERNAL_SCHEME = "app";
inline constexpr const char* INTERNAL_ORIGIN = "app://localhost";
inline constexpr const char* IPC_SCHEME = "ipc";
inline constexpr const char* IPC_ORIGIN = "ipc://localhost";

Context build_context();

// The updater's build settings: endpoints separated by white space, and the key. They are
// compiled apart from the rest of the program, so that a test variant can carry its own.
struct UpdaterBuild {
    const char* endpoints;
    const char* pubkey;
};
const UpdaterBuild& updater_build();

// The context built at start-up; valid once `run` has built it (or a test installed one).
const Context& context();
void install_context(Context ctx);

}  // namespace velmor::config
