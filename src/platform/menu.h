// Menus, the tray icon and message dialogs as the shell describes them; the platform turns the
// descriptions into its own objects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "images.h"
#include "result.h"

namespace velmor::platform {

// Items that the platform carries out by itself; they report no menu event.
enum class StandardItem {
    about,         // a dialog with the name and version of the item's `about`
    undo,          // the five editing items run the webview's editing command
    redo,
    cut,
    copy,
    paste,
    select_all,
    fullscreen,    // toggles full screen of the main window
    minimize,
    maximize,      // toggles the maximized state
    close_window,  // a close request of the main window, as from the window manager
};

// The mark of a check item, made before its menu is built and kept by the shell afterwards.
// Setting it from code reports no menu event.
class CheckItem {
public:
    virtual ~CheckItem() = default;
    virtual void set_checked(bool on) = 0;
};

struct AboutInfo {
    std::string name, version;
};

struct MenuItem {
    enum class Kind { custom, check, standard, separator, submenu };

    Kind kind = Kind::separator;
    std::string id;           // custom and check items: the id their menu event carries
    std::string label;
    std::string accelerator;  // "CmdOrCtrl+R" form; empty for none
    StandardItem standard = StandardItem::about;
    AboutInfo about;
    std::shared_ptr<CheckItem> check;
    std::vector<MenuItem> items;  // a submenu's entries

    static MenuItem custom_item(std::string id, std::string label, std::string accelerator = {}) {
        return {.kind = Kind::custom, .id = std::move(id), .label = std::move(label),
                .accelerator = std::move(accelerator)};
    }
    static MenuItem check_item(std::string id, std::string label, std::shared_ptr<CheckItem> check) {
        return {.kind = Kind::check, .id = std::move(id), .label = std::move(label), .check = std::move(check)};
    }
    static MenuItem standard_item(StandardItem which, std::string label) {
        return {.kind = Kind::standard, .label = std::move(label), .standard = which};
    }
    static MenuItem separator() { return {}; }
    static MenuItem submenu(std::string label, std::vector<MenuItem> items) {
        return {.kind = Kind::submenu, .label = std::move(label), .items = std::move(items)};
    }
};

using Menu = std::vector<MenuItem>;

// The tray icon; its image is a dark shape with a light rim on a transparent ground.
struct TrayIcon {
    std::string id;
    images::Rgba image;
    std::string tooltip;
    Menu menu;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual std::string id() const = 0;
    // Replaces the menu; the icon and its tooltip stay.
    virtual Result<void> set_menu(const Menu& menu) = 0;
};

// A native message dialog; the first button is the default one.
struct MessageDialog {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::string parent;  // label of the parent window, when it exists
};

}  // namespace velmor::platform
