// The menu bar (a menu model shown in the main window, with application accelerators), the
// tray's popup menu and their check items.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk_app.h"

namespace velmor::platform {

namespace {

// Connects a signal to a function that the signal's object owns from then on. The data comes
// first (swapped), so one callback serves signals of any arity.
gulong connect(gpointer object, const char* signal, std::function<void()> fn) {
    // The returned handler id lets GtkCheckItem block its own handler later. Whatever fn captures
    // by pointer, such as a GtkApp's this, must outlive the object.
    return g_signal_connect_data(
        object, signal, G_CALLBACK(+[](gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        new std::function<void()>(std::move(fn)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, G_CONNECT_SWAPPED);
}

// "CmdOrCtrl+R" -> "<Primary>r"; the key is one character or a GDK key name.
Result<std::string> gtk_accelerator(std::string_view accel) {
    std::string out;
    std::size_t start = 0;
    // A '+' in last place is the key, not a separator. In "CmdOrCtrl++" the one at 9 ends the
    // modifier and start becomes 10; the one at 10 has nothing after it, so the loop stops and the
    // key is "+".
    for (auto plus = accel.find('+'); plus != std::string_view::npos && plus + 1 < accel.size();
         start = plus + 1, plus = accel.find('+', start)) {
        auto modifier = accel.substr(start, plus - start);
        if (modifier != "CmdOrCtrl") return error("unknown modifier in accelerator " + std::string(accel));
        out += "<Primary>";
    }
    auto key = accel.substr(start);
    if (key.size() == 1) {
        // The parser wants key names, so punctuation is translated: "," becomes "comma". The size
        // test counts bytes, so a non-ASCII character takes the other branch.
        const char* name = gdk_keyval_name(gdk_unicode_to_keyval(g_unichar_tolower(gunichar(key[0]))));
        if (!name) return error("unknown key in accelerator " + std::string(accel));
        out += name;
    } else {
        out += key;
    }
    // A keyval of 0 is the parser's sign of failure, which catches misspelt key names and an empty
    // key. "F5" passes through unchanged.
    guint keyval = 0;
    gtk_accelerator_parse(out.c_str(), &keyval, nullptr);
    if (keyval == 0) return error("invalid accelerator " + std::string(accel));
    return out;
}

// Both the model's "std." names and the actions themselves take their names from here, so an item
// always finds its action.
const char* standard_action(StandardItem item) {
    switch (item) {
    case StandardItem::about: return "about";
    case StandardItem::undo: return "undo";
    case StandardItem::redo: return "redo";
    case StandardItem::cut: return "cut";
    case StandardItem::copy: return "copy";
    case StandardItem::paste: return "paste";
    case StandardItem::select_all: return "select-all";
    case StandardItem::fullscreen: return "fullscreen";
    case StandardItem::minimize: return "minimize";
    case StandardItem::maximize: return "maximize";
    case StandardItem::close_window: return "close-window";
    }
    return "";
}

// Null means that the item is no editing command, and run_standard then tries the window actions.
const char* editing_command(StandardItem item) {
    switch (item) {
    case StandardItem::undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardItem::redo: return WEBKIT_EDITING_COMMAND_REDO;
    case StandardItem::cut: return WEBKIT_EDITING_COMMAND_CUT;
    case StandardItem::copy: return WEBKIT_EDITING_COMMAND_COPY;
    case StandardItem::paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardItem::select_all: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
    }
}

void add_action(GSimpleActionGroup* group, const char* name, std::function<void()> fn) {
    // The first action of a name stays, so installing another bar adds no second handler. That
    // works because the callbacks depend only on the id or item behind the name.
    if (g_action_map_lookup_action(G_ACTION_MAP(group), name)) return;
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    connect(action, "activate", std::move(fn));
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    // The group holds its own reference; this drops the one from creation.
    g_object_unref(action);
}

// The mark lives here until the popup menu is built; then it follows the menu's item.
class GtkCheckItem : public CheckItem {
public:
    explicit GtkCheckItem(bool on) : checked_(on) {}
    ~GtkCheckItem() override {
        // Pairs with g_object_ref_sink in make_widget; a mark that never reached a menu has no
        // widget.
        if (item_) g_object_unref(item_);
    }

    void set_checked(bool on) override {
        checked_ = on;
        // Destroying the menu disconnects the handler, while the reference held here keeps the
        // item's memory valid. From then on only the stored value changes.
        if (!item_ || !g_signal_handler_is_connected(item_, handler_)) return;
        // Setting the mark runs the item's activate signal; the menu event must not see it, or
        // the change would come back as a click and flip the switch again.
        g_signal_handler_block(item_, handler_);
        gtk_check_menu_item_set_active(item_, on);
        g_signal_handler_unblock(item_, handler_);
    }

    Result<GtkWidget*> make_widget(const std::string& label, std::function<void()> on_click) {
        // item_ stays set even after its menu is destroyed, so a rebuilt menu needs a new check
        // item.
        if (item_) return error("a check item belongs to one menu");
        item_ = GTK_CHECK_MENU_ITEM(g_object_ref_sink(gtk_check_menu_item_new_with_label(label.c_str())));
        // Set before the handler is connected, since switching the mark on emits activate and
        // would count as a click.
        gtk_check_menu_item_set_active(item_, checked_);
        handler_ = connect(item_, "activate", std::move(on_click));
        return GTK_WIDGET(item_);
    }

private:
    bool checked_;
    GtkCheckMenuItem* item_ = nullptr;
    gulong handler_ = 0;
};

}  // namespace

void GtkApp::menu_event(const std::string& id) {
    if (handlers_.menu_event) handlers_.menu_event(*this, id);
}

void GtkApp::run_standard(StandardItem item) {
    // Comes before the window test because the about dialog can open without a parent; the other
    // items need the main window.
    if (item == StandardItem::about) {
        gtk_show_about_dialog(main_ ? main_->gtk_window() : nullptr, "program-name", about_.name.c_str(), "version",
                              about_.version.c_str(), nullptr);
        return;
    }
    if (!main_) return;
    GtkWindow* w = main_->gtk_window();
    if (const char* command = editing_command(item)) {
        webkit_web_view_execute_editing_command(main_->webview(), command);
    } else if (item == StandardItem::fullscreen) {
        main_->set_fullscreen(!main_->is_fullscreen());
    } else if (item == StandardItem::minimize) {
        gtk_window_iconify(w);
    } else if (item == StandardItem::maximize) {
        if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
        else gtk_window_maximize(w);
    } else if (item == StandardItem::close_window) {
        // Raises the event instead of closing the window here, so the close request takes the same
        // path as other window events.
        window_event(*main_, WindowEvent{WindowEventKind::close_requested});
    }
}

Result<void> GtkApp::set_menu_bar(const Menu& bar) {
    // Built aside first, so that a bad description leaves the installed bar as it was.
    GObjectPtr<GMenu> fresh(g_menu_new());
    std::vector<std::pair<std::string, std::string>> accels;
    for (const auto& sub : bar) {
        if (sub.kind != MenuItem::Kind::submenu) return error("the menu bar holds only submenus");
        GObjectPtr<GMenu> menu(g_menu_new());
        GObjectPtr<GMenu> section(g_menu_new());
        // Separators of a menu model are the borders of its sections.
        auto close_section = [&] {
            // Empty sections are dropped, so leading, trailing or doubled separators draw nothing:
            // A, separator, separator, B gives just the sections [A] and [B].
            if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
                g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
            // A new section is needed because the menu still refers to the old one; clearing that
            // would empty what was just added.
            section.reset(g_menu_new());
        };
        for (const auto& item : sub.items) {
            if (item.kind == MenuItem::Kind::separator) {
                close_section();
            } else if (item.kind == MenuItem::Kind::custom) {
                // The id becomes an action name, which may hold only letters, digits, '-' and '.';
                // "open file" is refused for its space.
                if (!g_action_name_is_valid(item.id.c_str())) return error("invalid menu item id " + item.id);
                std::string action = "menu." + item.id;
                if (!item.accelerator.empty()) {
                    auto accel = gtk_accelerator(item.accelerator);
                    if (!accel) return error(accel.error());
                    accels.emplace_back(action, *accel);
                }
                g_menu_append(section.get(), item.label.c_str(), action.c_str());
            } else if (item.kind == MenuItem::Kind::standard) {
                std::string action = std::string("std.") + standard_action(item.standard);
                g_menu_append(section.get(), item.label.c_str(), action.c_str());
            } else {
                return error("the menu bar's submenus hold custom, standard and separator items only");
            }
        }
        // No separator follows the last group, so it is closed here.
        close_section();
        g_menu_append_submenu(fresh.get(), sub.label.c_str(), G_MENU_MODEL(menu.get()));
    }

    // Runs only after the whole bar has passed the checks above; nothing from here on returns an
    // error.
    for (const auto& sub : bar)
        for (const auto& item : sub.items) {
            if (item.kind == MenuItem::Kind::custom) {
                // The id is copied into the callback, which outlives the Menu passed in.
                add_action(menu_actions_.get(), item.id.c_str(), [this, id = item.id] { menu_event(id); });
            } else if (item.kind == MenuItem::Kind::standard) {
                if (item.standard == StandardItem::about) about_ = item.about;
                add_action(standard_actions_.get(), standard_action(item.standard),
                           [this, which = item.standard] { run_standard(which); });
            }
        }
    for (const auto& [action, accel] : accels) {
        // GTK expects a null-terminated array, and this one replaces the accelerators the action
        // had before.
        const char* list[] = {accel.c_str(), nullptr};
        gtk_application_set_accels_for_action(app_, action.c_str(), list);
    }
    // The installed model is refilled rather than replaced, so every bar shown from it follows.
    g_menu_remove_all(menu_bar_.get());
    // Each new item copies the label and the link to its submenu, so the submenus survive when
    // fresh is released.
    for (int i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(fresh.get())); ++i) {
        GMenuItem* item = g_menu_item_new_from_model(G_MENU_MODEL(fresh.get()), i);
        g_menu_append_item(menu_bar_.get(), item);
        g_object_unref(item);
    }
    return {};
}

GtkWidget* GtkApp::menu_bar_for(GtkWindow* window) {
    gtk_widget_insert_action_group(GTK_WIDGET(window), "menu", G_ACTION_GROUP(menu_actions_.get()));
    gtk_widget_insert_action_group(GTK_WIDGET(window), "std", G_ACTION_GROUP(standard_actions_.get()));
    // The new bar has a floating reference, which the container it is put into takes over.
    return gtk_menu_bar_new_from_model(G_MENU_MODEL(menu_bar_.get()));
}

std::shared_ptr<CheckItem> GtkApp::make_check_item(bool checked) { return std::make_shared<GtkCheckItem>(checked); }

Result<GtkWidget*> GtkApp::popup_menu(const Menu& menu) {
    // A menu belongs to its own popup window from the start; it is destroyed, not unreferenced.
    GtkWidget* popup = gtk_menu_new();
    // Each failure comes before the current item has a widget, so destroying the popup reaches
    // everything built so far.
    auto fail = [popup](std::string text) -> Result<GtkWidget*> {
        gtk_widget_destroy(popup);
        return error(std::move(text));
    };
    for (const auto& item : menu) {
        GtkWidget* widget = nullptr;
        if (item.kind == MenuItem::Kind::separator) {
            widget = gtk_separator_menu_item_new();
        } else if (item.kind == MenuItem::Kind::custom) {
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            connect(widget, "activate", [this, id = item.id] { menu_event(id); });
        } else if (item.kind == MenuItem::Kind::check) {
            // Null both for a missing mark and for a CheckItem of another class.
            auto* check = dynamic_cast<GtkCheckItem*>(item.check.get());
            if (!check) return fail("a check item needs its mark");
            auto made = check->make_widget(item.label, [this, id = item.id] { menu_event(id); });
            if (!made) return fail(made.error());
            widget = *made;
        } else {
            return fail("a popup menu holds custom, check and separator items only");
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
    }
    // GTK 3 widgets start hidden, so without this the popup would open with no visible items.
    gtk_widget_show_all(popup);
    return popup;
}

}  // namespace velmor::platform
