// The menu bar, the tray menu and their events.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/menu.h"
#include "result.h"
#include "texts.h"

namespace velmor::platform {
class App;
}

namespace velmor::menu {

// The tray menu's do-not-disturb check item; empty until the tray menu is first built.
class TrayMenu {
public:
    // Records the item of a new build, replacing the one of an earlier build.
    void replace(std::shared_ptr<platform::CheckItem> quiet) {
        std::lock_guard g(lock_);
        quiet_ = std::move(quiet);
    }
    // Sets the item's mark when there is an item.
    void set_checked(bool on) {
        std::lock_guard g(lock_);
        if (quiet_) quiet_->set_checked(on);
    }

private:
    std::mutex lock_;
    std::shared_ptr<platform::CheckItem> quiet_;
};

// The menu bar in the given texts: the application menu, Edit, View, Window.
platform::Menu build_app_bar(const texts::Texts& t);
// The application menu, the first of the bar; "updates" only when updates are configured.
platform::MenuItem build_app_submenu(const texts::Texts& t);
// The tray menu; records its check item in `TrayMenu`.
platform::Menu build_tray_menu(platform::App& app, const texts::Texts& t);

// Installs the menu bar in the interface language and, once the tray icon exists, gives it a
// tray menu in the same language. Called at setup and after a change of language.
Result<void> build_app_menu(platform::App& app);
// Builds the tray icon "main" with its menu.
Result<void> build_tray(platform::App& app);
// The menu-event handler of the menu bar and the tray menu alike.
void handle_menu_event(platform::App& app, const std::string& id);
// Stores the do-not-disturb switch, sets the tray's check mark and tells the page.
void set_do_not_disturb(platform::App& app, bool on);

}  // namespace velmor::menu
