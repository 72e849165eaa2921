/*
 * Answers the shell's local commands from shared state: a command finds the Services record
 * through the app's managed state, hands the work to one platform service and passes its Result
 * back. That record must therefore be registered before the first command runs; system_services
 * builds it for the running session. desktop_state instead gathers a snapshot from window flags,
 * settings, services and configuration, and to_json turns it into the page's record.
 */
#include "desktop.h"

#include <cmath>
#include <cstdio>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "menu.h"
#include "net.h"
#include "open_external.h"
#include "platform/host_names.h"
#include "updates.h"
#include "utf8.h"

namespace velmor::desktop {

namespace {

Services& services(platform::App& app) { return app.state<Services>(); }

}  // namespace

std::shared_ptr<Services> system_services(const config::Context& context) {
    auto s = std::make_shared<Services>();
    // The badge and the autostart entry share this id: an identifier "a.b" gives "a.b.desktop" for
    // both.
    const std::string desktop_id = context.identifier + ".desktop";
    s->badge = platform::launcher_badge(desktop_id);
    s->login_item = platform::xdg_autostart(platform::user_autostart_dir(), desktop_id, context.product_name,
                                            platform::program_path());
    s->clipboard = platform::display_clipboard();
    s->opener = platform::default_opener();
    s->rebuild_menus = menu::build_app_menu;
    return s;
}

void to_json(nlohmann::ordered_json& j, const DesktopState& s) {
    j = nlohmann::ordered_json::object();
    j["visible"] = s.visible;
    j["fullscreen"] = s.fullscreen;
    j["doNotDisturb"] = s.do_not_disturb;
    j["autostart"] = s.autostart;
    j["updates"] = s.updates;
    // JSON has no NaN or infinity, so such a zoom becomes null here.
    j["zoom"] = std::isfinite(s.zoom) ? nlohmann::ordered_json(s.zoom) : nlohmann::ordered_json(nullptr);
    j["version"] = s.version;
    j["deviceName"] = s.device_name;
}

std::string device_name(const std::optional<std::string>& localized, std::string_view host_name) {
    // Decoded before trimming and cutting, so that the limit counts code points and no UTF-8
    // sequence is split.
    std::u32string name = utf8_decode_lossy(localized ? std::string_view(*localized) : host_name);
    std::size_t begin = 0, end = name.size();
    while (begin < end && is_white_space(name[begin])) ++begin;
    while (end > begin && is_white_space(name[end - 1])) --end;
    // The limit counts from the first kept character: with 2 leading blanks and 70 letters, begin
    // is 2 and end drops from 72 to 66.
    end = std::min(end, begin + 64);
    // A localized name that is present but blank ends here too; the host name is not tried in its
    // place.
    if (begin == end) return "Desktop";
    return utf8_encode(std::u32string_view(name).substr(begin, end - begin));
}

DesktopState desktop_state(platform::App& app, const Settings& settings, const window::Shown& shown) {
    auto& sys = services(app);
    auto autostart = sys.login_item->enabled();
    DesktopState s;
    s.visible = shown.visible.load();
    s.fullscreen = shown.fullscreen.load();
    s.do_not_disturb = settings.do_not_disturb();
    // A failed lookup is reported as off, so the snapshot itself cannot fail.
    s.autostart = autostart.ok() && *autostart;
    s.updates = updates::configured();
    s.zoom = settings.zoom();
    s.version = config::context().package.version.to_string();
    s.device_name = device_name(platform::pretty_host_name(sys.machine_info), platform::host_name());
    return s;
}

Result<void> set_badge(platform::App& app, std::int64_t count) {
    // Without a main window the count is dropped and the call still succeeds.
    if (!app.window("main")) return {};
    return services(app).badge->set(count > 0 ? std::optional(count) : std::nullopt);
}

Result<void> set_language(platform::App& app, Settings& settings, Language language) {
    if (settings.language() == language) return {};
    // Stored before the rebuild, because the menus are built in the current language.
    settings.set_language(language);
    return services(app).rebuild_menus(app);
}

Result<void> open_external(platform::App& app, const std::string& text) {
    // Parsed as a browser parses what it is given: raw blanks and non-ASCII text are encoded, an
    // international host takes its ASCII form.
    auto url = net::parse_url(text);
    if (!url) {
        // This one error reaches the caller word for word; the others get the "invalid URL: "
        // prefix.
        if (url.error() == net::kRelativeWithoutBase) return error(url.error());
        return error("invalid URL: " + url.error());
    }
    return window::open_external(app, *url);
}

Result<void> set_autostart(platform::App& app, bool on) { return services(app).login_item->set_enabled(on); }

void clipboard_read(platform::App& app, std::function<void(Result<std::string>)> done) {
    services(app).clipboard->read_text(std::move(done));
}

Result<void> clipboard_write(platform::App& app, const std::string& text) {
    return services(app).clipboard->write_text(text);
}

}  // namespace velmor::desktop
