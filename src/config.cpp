#include "config.h"

#include <charconv>
#include <memory>

#include "build_config.h"

namespace velmor::config {

namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool valid_identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty()) return false;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!alnum) return false;
            if (c < '0' || c > '9') all_digits = false;
        }
        if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::unique_ptr<Context>& slot() {
    static std::unique_ptr<Context> ctx;
    return ctx;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    auto d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(text.substr(d2 + 1), v.patch))
        return std::nullopt;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::string api_origin() { return VELMOR_BUILD_API_ORIGIN; }
std::string panel_origin() { return VELMOR_BUILD_PANEL_ORIGIN; }

Context build_context() {
    Context c;
    c.version = *SemVer::parse(VELMOR_BUILD_VERSION);
    c.identifier = VELMOR_BUILD_APP_ID;
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.icns", "icons/icon.ico"};
    c.package.version = c.version;
    c.default_window_icon = images::window_icon;

    WindowDescription main;
    main.additional_browser_args =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion,"
        "IntensiveWakeUpThrottling --disable-background-timer-throttling --disable-backgrounding-occluded-windows "
        "--disable-renderer-backgrounding --autoplay-policy=no-user-gesture-required";
    c.windows.push_back(std::move(main));

    const std::string media = std::string("'self' data: blob: ") + api_origin();
    c.csp = {
        {"base-uri", "'self'"},
        {"connect-src", std::string("'self' data: blob: ") + IPC_SCHEME + ": http://ipc.localhost https://ipc.localhost"},
        {"default-src", "'self'"},
        {"font-src", "'self' data:"},
        {"form-action", "'none'"},
        {"frame-ancestors", "'none'"},
        {"frame-src", "'self' blob:"},
        {"img-src", media},
        {"media-src", media},
        {"object-src", "'none'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"worker-src", "'self' blob:"},
    };
    c.csp_exempt = {"style-src"};
    c.capabilities = {"main"};
    c.plugins = {
        {"deep-link", {{"desktop", {{"schemes", {"velmor"}}}}}},
        {"updater", {{"endpoints", nlohmann::json::array()}, {"pubkey", ""}, {"windows", {{"installMode", "passive"}}}}},
    };
    return c;
}

const Context& context() { return *slot(); }
void install_context(Context ctx) { slot() = std::make_unique<Context>(std::move(ctx)); }

}  // namespace velmor::config
