// The application handle: what the shell and the page services need of the desktop platform.
// The GTK implementation is gtk_app.cpp; tests pass fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "managed.h"
#include "platform/ipc.h"
#include "platform/menu.h"
#include "result.h"

namespace velmor::platform {

class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool on) = 0;

    virtual Result<void> set_zoom(double factor) = 0;
    virtual double zoom() const = 0;
    virtual void reload() = 0;
    // Runs a script in the page's top frame; `done` runs on the main thread once the page has run
    // it or it failed.
    virtual void eval(const std::string& script, std::function<void()> done) = 0;
    // Stores size, position, maximized and full-screen state for the next start.
    virtual void save_state() = 0;
    // The activation token of the user action that is about to show the window, so that a
    // desktop that prevents focus stealing raises it.
    virtual void set_startup_id(const std::string&) {}
};

// What the webview asks leave for.
struct PermissionRequest {
    enum class Kind { user_media, clipboard, other } kind = Kind::other;
    bool audio = false, video = false;  // for user media: the devices asked for
};

enum class DownloadEvent { requested, finished };

// Hooks of the main webview; unset members allow everything.
struct WindowHooks {
    // Every navigation of every frame; false refuses it.
    std::function<bool(const std::string& url)> allow_navigation;
    // A request for a new window, which is never opened.
    std::function<void(const std::string& url)> open_new_window;
    std::function<void(const std::string& url)> on_page_load;
    std::function<bool(const PermissionRequest& request)> on_permission_request;
    // Requested: `destination` holds the suggested file name and may be replaced by a full path.
    // Finished (done or failed): `destination` is where the download went.
    std::function<bool(DownloadEvent event, std::filesystem::path& destination)> choose_download_path;
};

// The platform's services. The program's objects are not the platform's: they belong to the
// program's owner, which lends them to the handle so that shell code finds them by type.
class App {
public:
    explicit App(Managed& objects) : objects_(objects) {}
    virtual ~App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Managed& objects() const { return objects_; }
    template <class T>
    void manage(std::shared_ptr<T> object) { objects_.manage(std::move(object)); }
    template <class T>
    T& state() const { return objects_.template state<T>(); }
    template <class T>
    T* try_state() const { return objects_.template try_state<T>(); }

    // The application's own folder under the user's data folder.
    virtual Result<std::filesystem::path> data_dir() = 0;
    virtual Result<std::filesystem::path> downloads_dir() = 0;

    virtual Window* window(std::string_view label) = 0;
    virtual Result<Window*> build_window(const config::WindowDescription& description, WindowHooks hooks) = 0;
    virtual bool has_visible_window() = 0;

    // The process's launch arguments, the program path first.
    virtual const std::vector<std::string>& args() const = 0;
    // Deep links given at launch.
    virtual Result<std::vector<std::string>> launch_links() = 0;
    // Links that arrive while the program runs (second launches).
    virtual void on_deep_links(std::function<void(std::vector<std::string>)> listener) = 0;

    // Sends an event with a JSON payload to the page of one window.
    virtual void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) = 0;
    // The channel object that a page argument refers to.
    virtual Result<std::shared_ptr<Channel>> channel(const nlohmann::json& argument) = 0;
    virtual void exit(int status) = 0;
    // Holds the session's log-out with the reason shown to the user, or, with none, lets it go.
    virtual void hold_logout(const std::optional<std::string>& reason) = 0;

    // Replaces the application's menu bar: a list of submenus.
    virtual Result<void> set_menu_bar(const Menu& bar) = 0;
    // The mark of a check item for a menu being built.
    virtual std::shared_ptr<CheckItem> make_check_item(bool checked) = 0;
    // The tray icon, built once and found again by its id.
    virtual Result<Tray*> build_tray(const TrayIcon& icon) = 0;
    virtual Tray* tray(std::string_view id) = 0;
    // Opens a message dialog without waiting for it; `done` runs on the main thread once it is
    // dismissed, with the chosen button's index or -1 when it was closed otherwise.
    virtual void message_dialog(const MessageDialog& dialog, std::function<void(int)> done) = 0;

private:
    Managed& objects_;
};

}  // namespace velmor::platform
