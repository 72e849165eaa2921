/*
 * Holds the application's fixed settings and the semantic-version type they use. build_context()
 * assembles identity, window, page policy and plugin settings from build-time values;
 * install_context() stores a Context in a single slot, and context() reads it from there. SemVer
 * parses strictly, giving no value for malformed text, and precedence() orders two versions.
 */
#include "config.h"

#include <charconv>
#include <tuple>
#include <memory>

#include "build_config.h"

namespace velmor::config {

namespace {

// Accepts plain decimal digits without a leading zero: "0" and "10" pass, while "", "01" and "1x"
// fail. A number too large for 64 bits fails too, through the error code of std::from_chars.
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Checks dot-separated identifiers made of letters, digits and hyphens. Empty parts fail, so
// "a..b" and "a." are refused. With numeric_rule set, an all-digit part may not start with a zero:
// "rc.01" fails as a pre-release but passes as build metadata.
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
    // The build part is cut off first because it may contain hyphens itself: in "1.0.0+a-b" a
    // search for '-' over the whole text would find a false pre-release.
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

std::weak_ordering SemVer::precedence(const SemVer& other) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
    // true orders above false, so the version without a pre-release ranks higher, and two without
    // one are equal.
    if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
    std::string_view a = pre, b = other.pre;
    while (!a.empty() && !b.empty()) {
        auto next = [](std::string_view& s) {
            auto dot = s.find('.');
            auto part = s.substr(0, dot);
            s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
            return part;
        };
        auto x = next(a), y = next(b);
        std::uint64_t nx = 0, ny = 0;
        bool dx = parse_number(x, nx), dy = parse_number(y, ny);
        // Two numbers compare by value, so rc.2 ranks below rc.10, which a text comparison would
        // reverse. With one number, the swapped operands put the numeric side lower.
        std::weak_ordering c = dx && dy ? nx <=> ny : dx != dy ? (dy <=> dx) : (x.compare(y) <=> 0);
        if (c != 0) return c;
    }
    // All shared identifiers were equal, so the side with some left ranks higher: rc is below
    // rc.1.
    return !a.empty() <=> !b.empty();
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
    // The build version must be one that parse() accepts, since the result is dereferenced without
    // a test.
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
    // The API origin is listed for images and media but not under connect-src, so this policy
    // gives the page's own fetches no direct way to it.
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
    auto endpoints = nlohmann::json::array();
    std::string_view list = updater_build().endpoints;
    while (!list.empty()) {
        // Skipping separators first means that runs of them yield no empty endpoints, and trailing
        // white space ends the loop.
        auto start = list.find_first_not_of(" \t\n");
        if (start == std::string_view::npos) break;
        auto end = list.find_first_of(" \t\n", start);
        endpoints.push_back(std::string(list.substr(start, end - start)));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end);
    }
    c.plugins = {
        {"deep-link", {{"desktop", {{"schemes", {"velmor"}}}}}},
        {"updater", {{"endpoints", endpoints}, {"pubkey", updater_build().pubkey}, {"windows", {{"installMode", "passive"}}}}},
    };
    return c;
}

// The slot is empty until install_context() has run, so calling this earlier dereferences a null
// pointer.
const Context& context() { return *slot(); }
// Installing again destroys the previous Context, and references obtained from context() before
// that dangle.
void install_context(Context ctx) { slot() = std::make_unique<Context>(std::move(ctx)); }

}  // namespace velmor::config
