#include "window.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "runtime/runtime.h"
#include "settings.h"
#include "texts.h"

namespace velmor::window {

namespace {

// A window closed in full screen is hidden once it has left full screen.
runtime::Task<void> hide_later(platform::App& app) {
    co_await runtime::sleep(std::chrono::milliseconds(900));
    runtime::on_main([&app] {
        if (auto* w = app.window("main")) {
            w->hide();
            emit_window_state(app);
        }
    });
}

void explain_then_hide(platform::App& app) {
    auto& settings = app.state<Settings>();
    // Recorded before the dialog opens, so a close request while it is open hides at once.
    settings.set_tray_explained();
    const auto& t = texts::of(settings.language());
    platform::MessageDialog dialog{
        .title = std::string(t[texts::stays_connected_title]),
        .message = std::string(t[texts::stays_connected_message]),
        .buttons = {std::string(t[texts::stays_connected_ok])},
        .parent = "main",
    };
    app.message_dialog(dialog, [&app](int) { hide_main(app); });
}

}  // namespace

void emit(platform::App& app, std::string_view kind, nlohmann::json value) {
    nlohmann::json payload = nlohmann::json::object();
    payload["kind"] = kind;
    payload["value"] = std::move(value);
    app.emit_to("main", "desktop", payload);
}

void show(platform::App& app) {
    auto* w = app.window("main");
    if (!w) return;
    w->show();
    w->unminimize();
    w->focus();
    emit_window_state(app);
}

void hide_main(platform::App& app) {
    auto* w = app.window("main");
    if (!w) return;
    // Saved before leaving full screen, so the next start comes back in full screen.
    w->save_state();
    if (w->is_fullscreen()) {
        w->set_fullscreen(false);
        runtime::spawn(hide_later(app));
        return;
    }
    w->hide();
    emit_window_state(app);
}

void emit_window_state(platform::App& app) {
    auto* w = app.window("main");
    if (!w) return;
    auto& shown = app.state<Shown>();
    bool visible = w->is_visible() && !w->is_minimized();
    if (shown.visible.exchange(visible) != visible) emit(app, "visible", visible);
    bool fullscreen = w->is_fullscreen();
    if (shown.fullscreen.exchange(fullscreen) != fullscreen) emit(app, "fullscreen", fullscreen);
}

void handle_window_event(platform::App& app, platform::Window&, const platform::WindowEvent& event) {
    using Kind = platform::WindowEventKind;
    switch (event.kind) {
    case Kind::resized:
    case Kind::focus_in:
    case Kind::focus_out:
    case Kind::state_changed:
        emit_window_state(app);
        break;
    case Kind::close_requested:
        // The platform has already vetoed the close: the window is only ever hidden.
        if (app.state<Settings>().tray_explained())
            hide_main(app);
        else
            explain_then_hide(app);
        break;
    default:
        break;
    }
}

void zoom(platform::App& app, std::int32_t step) {
    auto& settings = app.state<Settings>();
    double z = settings.zoom();
    // A stored value between two levels counts as the next level up; a value above the top
    // (or not a number) counts as the natural size.
    auto it = std::find_if(ZOOM_LEVELS.begin(), ZOOM_LEVELS.end(), [z](double level) { return level >= z - 0.001; });
    std::size_t i = it == ZOOM_LEVELS.end() ? 2 : std::size_t(it - ZOOM_LEVELS.begin());
    double level = step == 0  ? 1.0
                   : step > 0 ? ZOOM_LEVELS[std::min<std::size_t>(i + 1, ZOOM_LEVELS.size() - 1)]
                              : ZOOM_LEVELS[i == 0 ? 0 : i - 1];
    settings.set_zoom(level);
    if (auto* w = app.window("main")) (void)w->set_zoom(level);
    emit(app, "zoom", level);
}

void on_second_instance(platform::App& app) { show(app); }

}  // namespace velmor::window
