// Fakes of the application handle and its window that record what the shell asked of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"

namespace velmor::test {

// Lets tests run shell code without a desktop: calls change plain fields or append to lists in
// memory that the test then reads. `FakeApp` is the hub: `build_window` makes a `FakeWindow` that
// writes into the app's own `log`, so calls on both stand in one ordered list, while events,
// dialogs and channels have lists of their own. Error fields set beforehand make chosen calls
// fail. Separately, `page_call` pairs an invocation with the `FakeResponder` that takes its
// answer.
class FakeWindow : public platform::Window {
public:
    explicit FakeWindow(std::vector<std::string>& log, std::string label = "main") : log_(log), label_(label) {}
    std::string label() const override { return label_; }
    void show() override { visible = true, log_.push_back("show"); }
    void hide() override { visible = false, log_.push_back("hide"); }
    void unminimize() override { minimized = false, log_.push_back("unminimize"); }
    void focus() override { log_.push_back("focus"); }
    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return minimized; }
    bool is_fullscreen() const override { return fullscreen; }
    // Takes effect at once and raises no window event. Hiding a full-screen window through
    // `window::hide_main` logs save_state, unfullscreen and, 900 ms later, hide.
    void set_fullscreen(bool on) override { fullscreen = on, log_.push_back(on ? "fullscreen" : "unfullscreen"); }
    Result<void> set_zoom(double f) override {
        // `to_string` writes six decimals: a zoom step up from 1.1 is logged as "zoom 1.250000".
        zoom_ = f;
        log_.push_back("zoom " + std::to_string(f));
        return {};
    }
    double zoom() const override { return zoom_; }
    void reload() override { log_.push_back("reload"); }
    // The script is only stored. `done` runs before this returns and must not be empty, or the
    // call throws.
    void eval(const std::string& script, std::function<void()> done) override {
        scripts.push_back(script);
        done();
    }
    void save_state() override { log_.push_back("save_state"); }
    void set_startup_id(const std::string& id) override { log_.push_back("startup_id " + id); }

    bool visible = false, minimized = false, fullscreen = false;
    std::vector<std::string> scripts;

private:
    std::vector<std::string>& log_;
    std::string label_;
    double zoom_ = 1.0;
};

// Messages are kept even when `open` is false; the flag only decides what the sender is told.
// While another thread may send, hold `lock` to read `messages` or change `open`.
class FakeChannel : public platform::Channel {
public:
    bool send(const nlohmann::json& m) override {
        std::lock_guard g(lock);
        messages.push_back(m.dump());
        return open;
    }
    bool send_bytes(platform::Bytes data) override {
        std::lock_guard g(lock);
        messages.emplace_back(data.begin(), data.end());
        return open;
    }
    std::mutex lock;
    std::vector<std::string> messages;  // JSON texts, or the raw bytes as they came
    bool open = true;
};

class FakeCheckItem : public platform::CheckItem {
public:
    explicit FakeCheckItem(bool on) : checked(on) {}
    // Counts each call, even one that leaves the mark as it was; the constructor's value is not
    // counted.
    void set_checked(bool on) override { checked = on, ++sets; }
    bool checked;
    int sets = 0;  // how often the shell set the mark
};

class FakeTray : public platform::Tray {
public:
    explicit FakeTray(platform::TrayIcon i) : icon(std::move(i)) {}
    std::string id() const override { return icon.id; }
    Result<void> set_menu(const platform::Menu& menu) override {
        icon.menu = menu;
        ++menus_set;
        return {};
    }
    platform::TrayIcon icon;
    int menus_set = 0;
};

// The objects a test's fake application lends, built before it.
struct FakeObjects {
    Managed owned_objects;
};

// `FakeObjects` must stay the first base: bases are built in order, so `owned_objects` exists when
// `platform::App` receives it. A plain member would be built too late.
class FakeApp : private FakeObjects, public platform::App {
public:
    FakeApp() : platform::App(owned_objects) {}
    // Lends objects that another owner keeps.
    explicit FakeApp(Managed& objects) : platform::App(objects) {}
    Result<std::filesystem::path> data_dir() override {
        if (data_dir_error) return error(*data_dir_error);
        return data;
    }
    Result<std::filesystem::path> downloads_dir() override { return downloads; }
    platform::Window* window(std::string_view label) override {
        return main_ && main_->label() == label ? main_.get() : nullptr;
    }
    // A set `window_error` fails before anything is logged or replaced, so an earlier window
    // survives. Success destroys any earlier window, and pointers to it are then invalid.
    Result<platform::Window*> build_window(const config::WindowDescription& d, platform::WindowHooks h) override {
        if (window_error) return error(*window_error);
        log.push_back("build_window " + d.label);
        hooks = std::move(h);
        main_ = std::make_unique<FakeWindow>(log, d.label);
        return static_cast<platform::Window*>(main_.get());
    }
    // A minimized window still counts here, whereas `emit_window_state` reports it as not visible.
    bool has_visible_window() override { return main_ && main_->is_visible(); }
    const std::vector<std::string>& args() const override { return argv; }
    Result<std::vector<std::string>> launch_links() override { return links; }
    void on_deep_links(std::function<void(std::vector<std::string>)> l) override { link_listener = std::move(l); }
    // Recorded whether or not a window with that label exists. The list has no lock, so emits must
    // not overlap.
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override {
        events.push_back({std::string(label), std::string(event), payload});
    }
    // Returns to the caller and the process goes on; a later status replaces an earlier one.
    void exit(int status) override { exit_status = status; }
    void hold_logout(const std::optional<std::string>& reason) override {
        log.push_back(reason ? "hold_logout " + *reason : "release_logout");
    }
    // A channel argument is any JSON value here; its messages are recorded in `channels`.
    Result<std::shared_ptr<platform::Channel>> channel(const nlohmann::json& argument) override {
        auto c = std::make_shared<FakeChannel>();
        channels.emplace_back(argument, c);
        return std::static_pointer_cast<platform::Channel>(c);
    }

    Result<void> set_menu_bar(const platform::Menu& bar) override {
        if (menu_error) return error(*menu_error);
        menu_bar = bar;
        return {};
    }
    std::shared_ptr<platform::CheckItem> make_check_item(bool checked) override {
        return std::make_shared<FakeCheckItem>(checked);
    }
    Result<platform::Tray*> build_tray(const platform::TrayIcon& icon) override {
        if (tray_) return error("a tray icon exists");
        tray_ = std::make_unique<FakeTray>(icon);
        return static_cast<platform::Tray*>(tray_.get());
    }
    platform::Tray* tray(std::string_view id) override { return tray_ && tray_->id() == id ? tray_.get() : nullptr; }
    void message_dialog(const platform::MessageDialog& d, std::function<void(int)> done) override {
        // Nothing is answered here. After a first close request, for instance, the window stays
        // shown until the test calls the stored `done`, which runs `hide_main`.
        dialogs.push_back({d, std::move(done)});
    }

    FakeWindow* main() { return main_.get(); }
    FakeTray* fake_tray() { return tray_.get(); }

    struct Event {
        std::string label, event;
        nlohmann::json payload;
    };
    std::filesystem::path data, downloads;
    std::optional<std::string> data_dir_error, window_error;
    std::vector<std::string> argv{"velmor"};
    std::vector<std::string> links;
    std::vector<std::string> log;
    std::vector<Event> events;
    platform::WindowHooks hooks;
    std::function<void(std::vector<std::string>)> link_listener;
    std::optional<int> exit_status;
    std::vector<std::pair<nlohmann::json, std::shared_ptr<FakeChannel>>> channels;
    std::optional<std::string> menu_error;
    platform::Menu menu_bar;
    struct Dialog {
        platform::MessageDialog dialog;
        std::function<void(int)> done;  // dismisses it with a button index, -1 otherwise
    };
    std::vector<Dialog> dialogs;

private:
    // Declared after `log`, so it is destroyed first: the window holds a reference to that vector.
    std::unique_ptr<FakeWindow> main_;
    std::unique_ptr<FakeTray> tray_;
};

// Records the answer of one page call; an answer from another thread can be waited for.
class FakeResponder : public platform::Responder {
public:
    void json(nlohmann::ordered_json v) override { record([&] { value = std::move(v); }); }
    void bytes(platform::Bytes d) override { record([&] { raw = std::move(d); }); }
    void reject(std::string text) override { record([&] { rejection = std::move(text); }); }
    // Checks the count before sleeping, so an answer that came earlier is not missed. False means
    // the limit passed unanswered.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock l(lock);
        return answered.wait_for(l, limit, [&] { return answers > 0; });
    }

    std::mutex lock;
    std::condition_variable answered;
    // Lets a test tell one answer from several; a later answer of another kind leaves the earlier
    // one set.
    int answers = 0;
    std::optional<nlohmann::ordered_json> value;
    std::optional<platform::Bytes> raw;
    std::optional<std::string> rejection;
    std::thread::id thread;  // the thread that answered

private:
    template <class F>
    void record(F set) {
        {
            // The value, count and thread change under one lock, so a waiter that sees `answers`
            // above 0 also sees the rest.
            std::lock_guard g(lock);
            set();
            ++answers;
            thread = std::this_thread::get_id();
        }
        answered.notify_all();
    }
};

// A page call from the main window with JSON arguments, and the responder that records its answer.
struct PageCall {
    platform::Invocation invocation;
    std::shared_ptr<FakeResponder> responder;
};

inline PageCall page_call(std::string command, nlohmann::json args = nlohmann::json::object()) {
    PageCall c;
    c.responder = std::make_shared<FakeResponder>();
    c.invocation.command = std::move(command);
    c.invocation.window_label = "main";
    c.invocation.payload = std::move(args);
    // The same object twice: the invocation answers through the interface, and the test reads the
    // recorded answer through `c.responder`.
    c.invocation.responder = c.responder;
    return c;
}

}  // namespace velmor::test
