// The menu bar, the tray menu and their events.
#pragma once

namespace velmor::menu {

// The tray menu's do-not-disturb check item, once the tray exists.
class TrayMenu {};

}  // namespace velmor::menu

#include <string>

#include "result.h"

namespace velmor::platform {
class App;
}

namespace velmor::menu {

// Installs the menu bar in the interface language.
Result<void> build_app_menu(platform::App& app);
// Builds the tray icon with its menu and registers it.
Result<void> build_tray(platform::App& app);
void handle_menu_event(platform::App& app, const std::string& id);

}  // namespace velmor::menu
