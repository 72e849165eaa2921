#include "window.h"

#include "platform/app.h"

namespace velmor::window {

void show(platform::App& app) {
    if (auto* w = app.window("main")) {
        w->show();
        w->unminimize();
        w->focus();
    }
}

void on_second_instance(platform::App& app) { show(app); }

void handle_window_event(platform::App&, platform::Window& window, const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::close_requested) window.hide();
}

}  // namespace velmor::window
