// GTK types behind the platform interfaces; only platform/ includes this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/builder.h"
#include "platform/window_state.h"

namespace velmor::platform {

// Keeps the GTK side of the program in two linked objects: a GtkApp that owns one GtkMainWindow,
// and that window, which holds a reference back to it. Other services plug in by handing over
// callables, which the hook lists and setters here store. A click on a custom or check item ends
// in menu_event, which passes the item's id to the stored handlers, while standard items go to
// run_standard. The menu model and its action groups are shared by the bars built from them, so
// they live in GtkApp rather than in a window.
class GtkApp;

// Gives back one reference instead of freeing the object, which lives on while something else
// holds it. unique_ptr skips the deleter for a null pointer.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Takes over a reference the caller already owns, such as the one from g_menu_new, and adds none.
// A borrowed pointer needs g_object_ref before it is wrapped, or the count drops once too often.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

class GtkMainWindow : public Window {
public:
    GtkMainWindow(GtkApp& app, const config::WindowDescription& d, WindowHooks hooks);
    ~GtkMainWindow() override;
    void set_startup_id(const std::string& id) override;

    std::string label() const override { return label_; }
    void show() override;
    void hide() override;
    void unminimize() override;
    void focus() override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_fullscreen() const override;
    void set_fullscreen(bool on) override;
    Result<void> set_zoom(double factor) override;
    double zoom() const override;
    void reload() override;
    void eval(const std::string& script, std::function<void()> done) override;
    void save_state() override;

    // Lent, not given: callers such as run_standard use this pointer without dropping a reference.
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* webview() const { return webview_; }
    const WindowHooks& hooks() const { return hooks_; }

private:
    void event(WindowEventKind kind);
    void remember_geometry();
    void connect_rules();

    // A plain reference, so the GtkApp must outlive this window.
    GtkApp& app_;
    std::string label_;
    WindowHooks hooks_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    std::filesystem::path state_file_;
    WindowState last_;
    unsigned gdk_state_ = 0;
    // When the page was last loaded again after its process died (monotonic µs; 0: never).
    gint64 last_recovery_ = 0;
    // One minute as 60,000,000 µs, the same unit as last_recovery_, so the two can be compared
    // without conversion.
    static constexpr gint64 kRecoveryInterval = 60 * G_USEC_PER_SEC;
};

class GtkApp : public App {
public:
    GtkApp(int argc, char** argv, Managed& objects);
    ~GtkApp() override;

    Result<std::filesystem::path> data_dir() override;
    Result<std::filesystem::path> downloads_dir() override;
    Window* window(std::string_view label) override;
    Result<Window*> build_window(const config::WindowDescription& description, WindowHooks hooks) override;
    bool has_visible_window() override;
    const std::vector<std::string>& args() const override { return args_; }
    Result<std::vector<std::string>> launch_links() override;
    void on_deep_links(std::function<void(std::vector<std::string>)> listener) override;
    void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) override;
    void exit(int status) override;
    void hold_logout(const std::optional<std::string>& reason) override;
    Result<std::shared_ptr<Channel>> channel(const nlohmann::json& argument) override;

    // Menus, the tray icon and dialogs: gtk_menu.cpp, gtk_tray.cpp, gtk_dialog.cpp.
    Result<void> set_menu_bar(const Menu& bar) override;
    std::shared_ptr<CheckItem> make_check_item(bool checked) override;
    // The returned pointer is borrowed, as tray_ keeps ownership. A second call fails while a tray
    // exists.
    Result<Tray*> build_tray(const TrayIcon& icon) override;
    Tray* tray(std::string_view id) override;
    void message_dialog(const MessageDialog& dialog, std::function<void(int)> done) override;
    // The menu bar shown in a window; it follows every later `set_menu_bar`.
    GtkWidget* menu_bar_for(GtkWindow* window);
    // A popup menu of custom, check and separator items (the tray's); it belongs to its own
    // popup window and ends with gtk_widget_destroy.
    Result<GtkWidget*> popup_menu(const Menu& menu);

    Result<App*> build(const config::Context& ctx);
    int run();
    void set_handlers(Handlers h) { handlers_ = std::move(h); }
    const Handlers& handlers() const { return handlers_; }

    // Extension points of the other platform services (URI schemes, IPC, automation).
    void add_web_context_hook(std::function<void(WebKitWebContext*)> f) { web_context_hooks_.push_back(std::move(f)); }
    // Each call appends, so several services can register side by side; set_channel_factory and
    // set_event_sink instead replace what was stored before.
    void add_settings_hook(std::function<void(WebKitSettings*)> f) { settings_hooks_.push_back(std::move(f)); }
    void add_webview_hook(std::function<void(WebKitWebView*)> f) { webview_hooks_.push_back(std::move(f)); }
    // The platform's own part of the page-load hook, run before the window's `on_page_load`.
    void add_page_load_hook(std::function<void()> f) { page_load_hooks_.push_back(std::move(f)); }
    void set_channel_factory(std::function<Result<std::shared_ptr<Channel>>(const nlohmann::json&)> f) {
        channel_factory_ = std::move(f);
    }
    void set_event_sink(std::function<void(std::string_view, std::string_view, const nlohmann::json&)> f) {
        event_sink_ = std::move(f);
    }

    GtkApplication* gtk() const { return app_; }
    // Dereferences a pointer that starts null, so it must not be called before the context is set.
    const config::Context& context() const { return *context_; }
    std::filesystem::path data_dir_path() const;
    WebKitWebView* create_webview();
    GtkMainWindow* main_window() const { return main_.get(); }
    void window_event(GtkMainWindow& w, const WindowEvent& e);
    // The main webview started loading a page.
    void page_load_started(GtkMainWindow& w);
    void run_event(RunEvent e);

private:
    int on_command_line(GApplicationCommandLine* cmdline);

    std::vector<std::string> args_;
    // Not owned: the Context has to stay alive for as long as this object uses it.
    const config::Context* context_ = nullptr;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::unique_ptr<GtkMainWindow> main_;
    Handlers handlers_;
    bool set_up_ = false;
    int exit_status_ = 0;
    guint logout_cookie_ = 0;
    std::vector<std::function<void(std::vector<std::string>)>> link_listeners_;
    std::vector<std::function<void(WebKitWebContext*)>> web_context_hooks_;
    std::vector<std::function<void(WebKitSettings*)>> settings_hooks_;
    std::vector<std::function<void(WebKitWebView*)>> webview_hooks_;
    std::vector<std::function<void()>> page_load_hooks_;
    std::function<void(std::string_view, std::string_view, const nlohmann::json&)> event_sink_;
    std::function<Result<std::shared_ptr<Channel>>(const nlohmann::json&)> channel_factory_;

    void menu_event(const std::string& id);
    void run_standard(StandardItem item);
    // Exists from construction on, so menu_bar_for can run before the first set_menu_bar; that bar
    // starts empty and fills later.
    GObjectPtr<GMenu> menu_bar_{g_menu_new()};
    // Holds one action per custom item id, and standard_actions_ one per standard item.
    // menu_bar_for inserts them into a window as "menu" and "std", the prefixes that set_menu_bar
    // writes into the model.
    GObjectPtr<GSimpleActionGroup> menu_actions_{g_simple_action_group_new()};
    GObjectPtr<GSimpleActionGroup> standard_actions_{g_simple_action_group_new()};
    // Copied from the about item by set_menu_bar and read only when the about dialog opens.
    AboutInfo about_;
    std::unique_ptr<Tray> tray_;
};

}  // namespace velmor::platform
