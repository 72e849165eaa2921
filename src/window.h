// Main-window behaviour and the `desktop` event.
#pragma once

#include <atomic>

#include "platform/app.h"
#include "platform/builder.h"

namespace velmor::window {

// Whether the main window is visible and in full screen, as last told to the page.
struct Shown {
    std::atomic<bool> visible{false};
    std::atomic<bool> fullscreen{false};
};

// Shows, unminimizes and focuses window "main" if it exists; never fails.
void show(platform::App& app);
// A second launch: shows the main window; its arguments are not used here.
void on_second_instance(platform::App& app);
// Every event of the main window.
void handle_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event);

}  // namespace velmor::window
