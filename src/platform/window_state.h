// The window-state store: size, position, maximized and full-screen state of each window,
// kept in a small JSON file in the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmor::platform {

struct WindowState {
    int width = 0, height = 0;
    int x = 0, y = 0;
    bool maximized = false;
    bool fullscreen = false;
    bool operator==(const WindowState&) const = default;
};

// The stored state of one window; none when nothing valid is stored.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, const std::string& label);
// Replaces the stored state of one window, keeping the others. Failures are ignored.
void save_window_state(const std::filesystem::path& file, const std::string& label, const WindowState& state);

}  // namespace velmor::platform
