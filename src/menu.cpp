#include "menu.h"

#include "platform/app.h"

namespace velmor::menu {

Result<void> build_app_menu(platform::App&) { return {}; }
Result<void> build_tray(platform::App&) { return {}; }
void handle_menu_event(platform::App&, const std::string&) {}

}  // namespace velmor::menu
