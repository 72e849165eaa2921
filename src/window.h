// Main-window behaviour and the `desktop` event.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/builder.h"

namespace velmor::window {

// Whether the main window is visible and in full screen, as last told to the page. Changed only
// by atomic swaps in `emit_window_state`.
struct Shown {
    std::atomic<bool> visible{false};
    std::atomic<bool> fullscreen{false};
};

// The page zoom levels; index 2 is the natural size.
inline constexpr std::array<double, 7> ZOOM_LEVELS{0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.5};

// Sends the event "desktop" with {"kind", "value"} to the window "main"; failures are ignored.
void emit(platform::App& app, std::string_view kind, nlohmann::json value);
// Shows, unminimizes and focuses window "main" if it exists, then publishes its state; never fails.
void show(platform::App& app);
// Saves the window state and hides "main"; a full-screen window leaves full screen first and
// hides 900 ms later.
void hide_main(platform::App& app);
// Tells the page when visibility or full screen changed since it was last told.
void emit_window_state(platform::App& app);
// Every event of the main window: close requests hide it, state changes are published.
void handle_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event);
// Steps the page zoom: a positive step one level up, a negative one down, 0 back to 1.0.
void zoom(platform::App& app, std::int32_t step);
// A second launch: shows the main window; its arguments are not used here.
void on_second_instance(platform::App& app);

}  // namespace velmor::window
