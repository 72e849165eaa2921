/*
 * Builds the menu bar and the tray menu from one language's texts and carries out what their
 * custom items ask for. A custom item is tied to its action only by its id string: the builders
 * write it and handle_menu_event compares it, so the two must change together. Standard items are
 * built without an id and have no branch there. The do-not-disturb state is kept in Settings,
 * while TrayMenu holds the check item that shows it, replaced on each tray menu build. The icon
 * "main" comes from build_tray; build_app_menu only gives an existing icon a fresh menu.
 */
#include "menu.h"

#include "config.h"
#include "images.h"
#include "platform/app.h"
#include "settings.h"
#include "unsaved.h"
#include "updates.h"
#include "window.h"

namespace velmor::menu {

namespace {

using platform::MenuItem;
using platform::StandardItem;

std::string text(const texts::Texts& t, texts::Text which) { return std::string(t[which]); }

// The one place where the menus (and their keys) quit and reload: both ask first.
void quit(platform::App& app) { unsaved::guarded_quit(app); }
void reload(platform::App& app) { unsaved::guarded_reload(app); }

}  // namespace

MenuItem build_app_submenu(const texts::Texts& t) {
    // Services, Hide, Hide Others and Show All have no counterpart on this platform.
    std::vector<MenuItem> items;
    auto about = MenuItem::standard_item(StandardItem::about, text(t, texts::about));
    about.about = {"Velmor", config::context().version.to_string()};
    items.push_back(std::move(about));
    // The separator after this is added either way, so About stays divided from Settings with or
    // without the updates item.
    if (updates::configured()) items.push_back(MenuItem::custom_item("updates", text(t, texts::check_updates)));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::custom_item("settings", text(t, texts::settings), "CmdOrCtrl+,"));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::custom_item("quit", text(t, texts::quit), "CmdOrCtrl+Q"));
    return MenuItem::submenu("Velmor", std::move(items));
}

platform::Menu build_app_bar(const texts::Texts& t) {
    // The editing items carry no accelerators: the webview handles those keys itself, and a
    // window accelerator would take them from the page.
    auto edit = MenuItem::submenu(text(t, texts::edit), {
        MenuItem::standard_item(StandardItem::undo, text(t, texts::undo)),
        MenuItem::standard_item(StandardItem::redo, text(t, texts::redo)),
        MenuItem::separator(),
        MenuItem::standard_item(StandardItem::cut, text(t, texts::cut)),
        MenuItem::standard_item(StandardItem::copy, text(t, texts::copy)),
        MenuItem::standard_item(StandardItem::paste, text(t, texts::paste)),
        MenuItem::standard_item(StandardItem::select_all, text(t, texts::select_all)),
    });
    // The three zoom ids reach window::zoom as 1, -1 and 0 in handle_menu_event.
    auto view = MenuItem::submenu(text(t, texts::view), {
        MenuItem::custom_item("reload", text(t, texts::reload), "CmdOrCtrl+R"),
        MenuItem::separator(),
        MenuItem::custom_item("zoom-in", text(t, texts::zoom_in), "CmdOrCtrl+="),
        MenuItem::custom_item("zoom-out", text(t, texts::zoom_out), "CmdOrCtrl+-"),
        MenuItem::custom_item("zoom-reset", text(t, texts::actual_size), "CmdOrCtrl+0"),
        MenuItem::separator(),
        MenuItem::standard_item(StandardItem::fullscreen, text(t, texts::full_screen)),
    });
    // The text `zoom` here labels the maximize item; it has nothing to do with the zoom items of
    // the View menu.
    auto window = MenuItem::submenu(text(t, texts::window), {
        MenuItem::standard_item(StandardItem::minimize, text(t, texts::minimize)),
        MenuItem::standard_item(StandardItem::maximize, text(t, texts::zoom)),
        MenuItem::separator(),
        MenuItem::standard_item(StandardItem::close_window, text(t, texts::close_window)),
    });
    return {build_app_submenu(t), std::move(edit), std::move(view), std::move(window)};
}

platform::Menu build_tray_menu(platform::App& app, const texts::Texts& t) {
    // The mark starts from the stored setting, so a rebuild, for example in another language,
    // keeps it.
    auto quiet = app.make_check_item(app.state<Settings>().do_not_disturb());
    // The menu shares the check item with TrayMenu. It is copied here and moved only afterwards;
    // moving it first would leave the menu with an empty pointer.
    platform::Menu menu{
        MenuItem::custom_item("open", text(t, texts::open)),
        MenuItem::separator(),
        MenuItem::check_item("quiet", text(t, texts::do_not_disturb), quiet),
        MenuItem::separator(),
        MenuItem::custom_item("quit", text(t, texts::quit)),
    };
    app.state<TrayMenu>().replace(std::move(quiet));
    return menu;
}

Result<void> build_app_menu(platform::App& app) {
    const auto& t = texts::of(app.state<Settings>().language());
    // A failure here returns before the tray is touched, so the tray keeps the menu it had.
    if (auto r = app.set_menu_bar(build_app_bar(t)); !r) return r;
    // No icon yet counts as success: build_tray makes its own menu when it runs.
    if (auto* tray = app.tray("main")) return tray->set_menu(build_tray_menu(app, t));
    return {};
}

Result<void> build_tray(platform::App& app) {
    const auto& t = texts::of(app.state<Settings>().language());
    auto tray = app.build_tray({.id = "main", .image = images::tray_icon, .tooltip = "Velmor",
                                .menu = build_tray_menu(app, t)});
    // Only the error is passed on. Later code finds the icon again by its id through app.tray.
    if (!tray) return error(tray.error());
    return {};
}

// Both menus send "quit", so one branch serves them. An id without a branch does nothing.
void handle_menu_event(platform::App& app, const std::string& id) {
    if (id == "open") {
        window::show(app);
    } else if (id == "quit") {
        quit(app);
    } else if (id == "quiet") {
        // The new state is the opposite of the stored setting, not of the item's mark: with true
        // stored, the setting, the mark and the page all get false.
        set_do_not_disturb(app, !app.state<Settings>().do_not_disturb());
    } else if (id == "reload") {
        reload(app);
    } else if (id == "zoom-in") {
        window::zoom(app, 1);
    } else if (id == "zoom-out") {
        window::zoom(app, -1);
    } else if (id == "zoom-reset") {
        window::zoom(app, 0);
    } else if (id == "updates") {
        // The window is shown before the event is sent, the same order in which links.cpp
        // announces arrivals.
        window::show(app);
        window::emit(app, "checkUpdates", nullptr);
    } else if (id == "settings") {
        window::show(app);
        window::emit(app, "settings", nullptr);
    }
}

// The mark is set even when a click on the item began the change, so it follows the setting in
// every case. Before the first tray menu build there is no item to mark, and that build reads the
// value stored here.
void set_do_not_disturb(platform::App& app, bool on) {
    app.state<Settings>().set_do_not_disturb(on);
    app.state<TrayMenu>().set_checked(on);
    window::emit(app, "doNotDisturb", on);
}

}  // namespace velmor::menu
