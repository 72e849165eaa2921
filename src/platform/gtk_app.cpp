// The GTK implementation of the application, its main window and the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <unistd.h>

#include "ascii.h"
#include "build_config.h"
#include "platform/builder.h"
#include "platform/gtk_app.h"
#include "platform/locale.h"
#include "platform/page_services.h"
#include "platform/paths.h"
#include "platform/window_state.h"

namespace velmor::platform {

namespace {

// Links of the deep-link schemes among the arguments (the program path excluded).
std::vector<std::string> links_in(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto colon = args[i].find(':');
        if (colon == std::string::npos) continue;
        auto scheme = ascii::lower(args[i].substr(0, colon));
        if (std::find(schemes.begin(), schemes.end(), scheme) != schemes.end()) links.push_back(args[i]);
    }
    return links;
}

// Reads desktop.schemes of the "deep-link" plugin settings. If a level is missing the list is
// empty, and then no argument counts as a link. The names are lowered because links_in compares
// them with a lowered scheme.
std::vector<std::string> deep_link_schemes(const config::Context& ctx) {
    std::vector<std::string> out;
    auto dl = ctx.plugins.find("deep-link");
    if (dl == ctx.plugins.end()) return out;
    auto schemes = dl->find("desktop");
    if (schemes == dl->end() || !schemes->contains("schemes")) return out;
    for (const auto& s : (*schemes)["schemes"])
        if (s.is_string()) out.push_back(ascii::lower(s.get<std::string>()));
    return out;
}

}  // namespace

// ---- main window --------------------------------------------------------------------------

GtkMainWindow::GtkMainWindow(GtkApp& app, const config::WindowDescription& d, WindowHooks hooks)
    : app_(app), label_(d.label), hooks_(std::move(hooks)) {
    // The constructor's order matters: the widgets are built and measured, then the size is
    // restored, then the signals are connected, and the page is loaded last.
    state_file_ = app.data_dir_path() / "window-state.json";

    window_ = GTK_WINDOW(gtk_application_window_new(app.gtk()));
    // A reference of our own keeps the pointer valid even after GTK destroys the window; the
    // destructor gives it back.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, d.title.c_str());
    gtk_window_set_resizable(window_, d.resizable);
    gtk_window_set_decorated(window_, d.decorations);
    if (app.context().default_window_icon.pixels) {
        const auto& icon = app.context().default_window_icon;
        // The pixbuf uses the pixels in place, with no function to free them, so they must outlive
        // it. A row has four bytes a pixel: an icon 32 wide has rows of 128 bytes.
        GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(window_, pb);
        g_object_unref(pb);
    }

    // "light" theme: the non-dark preference.
    if (auto* s = gtk_settings_get_default())
        g_object_set(s, "gtk-application-prefer-dark-theme", d.theme == "dark", nullptr);

    // The same colour is needed twice: as fractions for the webview, where 255 becomes 1.0, and as
    // a CSS rule for the window around it.
    GdkRGBA bg{d.background_color.r / 255.0, d.background_color.g / 255.0, d.background_color.b / 255.0,
               d.background_color.a / 255.0};
    auto* css = gtk_css_provider_new();
    char rule[128];
    g_snprintf(rule, sizeof rule, "window.velmor-main { background-color: rgba(%d,%d,%d,%g); }",
               d.background_color.r, d.background_color.g, d.background_color.b, d.background_color.a / 255.0);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    // The provider is added to this window's own style context, so the rule does not reach other
    // widgets.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "velmor-main");
    g_object_unref(css);

    // This also creates the web context on first use and runs the registered hooks, so they must
    // have been added before the window is built.
    webview_ = app.create_webview();
    webkit_web_view_set_background_color(webview_, &bg);
    // The menu bar sits above the page; the window is taller by its height, so that the sizes of
    // the description stay the page's.
    GtkWidget* menu_bar = app.menu_bar_for(window_);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(webview_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    // Only the box and its children are shown; the window itself stays hidden until show(). It has
    // to come before the measuring below, because GTK reports no height for a hidden widget.
    gtk_widget_show_all(box);
    int bar_height = 0;
    gtk_widget_get_preferred_height(menu_bar, nullptr, &bar_height);

    GdkGeometry geom{};
    geom.min_width = int(d.min_size.width);
    geom.min_height = int(d.min_size.height) + bar_height;
    gtk_window_set_geometry_hints(window_, nullptr, &geom, GDK_HINT_MIN_SIZE);

    // Stored sizes were read from the whole window and already include the menu bar. A page height
    // of 800 with a bar of 30 opens at 830, is saved as 830 and is restored as 830; adding the bar
    // here too would make the window grow at every start.
    auto stored = load_window_state(state_file_, label_);
    if (stored) {
        gtk_window_set_default_size(window_, stored->width, stored->height);
        gtk_window_move(window_, stored->x, stored->y);
        // The normal size is set first, so that it is the one the window returns to when it leaves
        // the maximized or fullscreen state.
        if (stored->maximized) gtk_window_maximize(window_);
        if (stored->fullscreen) gtk_window_fullscreen(window_);
        // remember_geometry() skips maximized and fullscreen windows, so without this copy a
        // window that stays maximized for the whole run would lose its stored normal size.
        last_ = *stored;
    } else {
        gtk_window_set_default_size(window_, int(d.size.width), int(d.size.height) + bar_height);
        if (d.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        // Gives save_state() a real size even if the window is never configured.
        last_.width = int(d.size.width);
        last_.height = int(d.size.height) + bar_height;
    }

    // Returning TRUE also stops GTK's default handling, which would destroy the window.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkMainWindow*>(self)->event(WindowEventKind::close_requested);
                         return TRUE;  // the close request is handled (vetoed) by the shell
                     }),
                     this);
    // GTK sends this event for moves as well as for size changes, and both are passed on as
    // resized. The geometry is recorded first, so a handler that saves the state writes the new
    // values.
    g_signal_connect(window_, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer self) -> gboolean {
                         auto* w = static_cast<GtkMainWindow*>(self);
                         w->remember_geometry();
                         w->event(WindowEventKind::resized);
                         return FALSE;
                     }),
                     this);
    // The new state is stored before the event goes out, so a handler that asks is_minimized() or
    // is_fullscreen() gets the current answer.
    g_signal_connect(window_, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                         auto* w = static_cast<GtkMainWindow*>(self);
                         w->gdk_state_ = e->new_window_state;
                         w->event(WindowEventKind::state_changed);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkMainWindow*>(self)->event(WindowEventKind::focus_in);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkMainWindow*>(self)->event(WindowEventKind::focus_out);
                         return FALSE;
                     }),
                     this);

    // Only the start of a load counts: the old page's exchanges and sockets end before the new
    // page can open its own.
    g_signal_connect(webview_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* w = static_cast<GtkMainWindow*>(self);
                         if (event == WEBKIT_LOAD_STARTED) w->app_.page_load_started(*w);
                     }),
                     this);

    // A page whose process died is blank: it is loaded again, or a client kept in the tray would
    // stop without a word. Once a minute at most, so that a page that kills its process every time
    // does not keep the machine busy.
    g_signal_connect(webview_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                         auto* w = static_cast<GtkMainWindow*>(self);
                         std::cerr << "the page's web process ended: "
                                   << (reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                                            : "ended by the program");
                         // The program ended this process on purpose, so the page is not loaded
                         // again.
                         if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
                             std::cerr << std::endl;
                             return;
                         }
                         const gint64 now = g_get_monotonic_time();
                         // Zero means that no recovery has happened yet; the clock may itself be
                         // below the interval soon after the machine starts, so the difference
                         // alone would not do. If the process dies at 10 s the page is reloaded,
                         // at 40 s it stays blank, and at 80 s it would be reloaded again, since
                         // 70 s have passed since the last reload.
                         if (w->last_recovery_ != 0 && now - w->last_recovery_ < kRecoveryInterval) {
                             std::cerr << "; it ended again within a minute, so the page stays blank" << std::endl;
                             return;
                         }
                         // Only a reload moves this time on; an ending that was left alone does
                         // not lengthen the wait.
                         w->last_recovery_ = now;
                         std::cerr << "; loading the page again" << std::endl;
                         webkit_web_view_reload(view);
                     }),
                     this);

    // Connected before the first load, so the first navigation already passes through the hooks.
    connect_rules();

    std::string url = std::string(config::INTERNAL_ORIGIN) + "/" + d.url;
    webkit_web_view_load_uri(webview_, url.c_str());
}

// The webview's questions go to the hooks; an unset hook leaves the answer to WebKit.
void GtkMainWindow::connect_rules() {
    // Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to
    // WebKit's default.
    g_signal_connect(webview_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         // Responses stay WebKit's: that is where downloads start.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         const auto& hooks = static_cast<GtkMainWindow*>(self)->hooks_;
                         // The cast holds because responses have returned above: the remaining
                         // types, navigation and new window, both carry a navigation decision.
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         std::string url = uri ? uri : "";
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             if (!hooks.open_new_window) return FALSE;
                             // Ignoring the decision keeps WebKit from opening a window; the hook
                             // gets the address instead.
                             webkit_policy_decision_ignore(decision);
                             hooks.open_new_window(url);
                             return TRUE;
                         }
                         // Every frame's navigation: a link inside a letter's frame is held too.
                         if (!hooks.allow_navigation) return FALSE;
                         // The decision must be settled on both branches, since TRUE is returned
                         // either way.
                         if (hooks.allow_navigation(url)) webkit_policy_decision_use(decision);
                         else webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(webview_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                         const auto& hooks = static_cast<GtkMainWindow*>(self)->hooks_;
                         if (!hooks.on_permission_request) return FALSE;
                         // A request that is neither for media nor for the clipboard still reaches
                         // the hook, with the kind that PermissionRequest starts with.
                         PermissionRequest asked;
                         if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
                             auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
                             asked.kind = PermissionRequest::Kind::user_media;
                             // One request can ask for both devices, so the two flags are set
                             // independently.
                             asked.audio = webkit_user_media_permission_is_for_audio_device(media);
                             asked.video = webkit_user_media_permission_is_for_video_device(media);
                         } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
                             asked.kind = PermissionRequest::Kind::clipboard;
                         }
                         if (hooks.on_permission_request(asked)) webkit_permission_request_allow(request);
                         else webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     this);
    // Downloads are announced by the web context, not by the view. Without a hook no handler is
    // attached and WebKit handles the download alone.
    g_signal_connect(webkit_web_view_get_context(webview_), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         if (!static_cast<GtkMainWindow*>(self)->hooks_.choose_download_path) return;
                         g_signal_connect(download, "decide-destination",
                                          G_CALLBACK(+[](WebKitDownload* download, gchar* suggested,
                                                         gpointer self) -> gboolean {
                                              // The hook answers by changing the path in place. If
                                              // "report.pdf" is left as it is, it is relative and
                                              // WebKit decides; if it becomes "/tmp/report.pdf",
                                              // that is where the file goes.
                                              std::filesystem::path destination = suggested ? suggested : "";
                                              static_cast<GtkMainWindow*>(self)->hooks_.choose_download_path(
                                                  DownloadEvent::requested, destination);
                                              // A bare name means the rule left it: WebKit's own choice stands.
                                              if (!destination.is_absolute()) return FALSE;
                                              webkit_download_set_destination(download, destination.c_str());
                                              return TRUE;
                                          }),
                                          self);
                         // Done or failed: the name is free again.
                         g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* download, gpointer self) {
                                              const char* at = webkit_download_get_destination(download);
                                              // A download that ended before it had a destination
                                              // has no name to give back.
                                              if (!at) return;
                                              std::filesystem::path destination = at;
                                              static_cast<GtkMainWindow*>(self)->hooks_.choose_download_path(
                                                  DownloadEvent::finished, destination);
                                          }),
                                          self);
                     }),
                     this);
}

// The state is written before the widget is destroyed, so that nothing GTK signals during the
// destruction can alter what is saved. Our own reference goes last, which keeps window_ valid
// until then.
GtkMainWindow::~GtkMainWindow() {
    save_state();
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
}

// Signals pass the window itself, because the application's main_ is still empty while the
// constructor runs.
void GtkMainWindow::event(WindowEventKind kind) { app_.window_event(*this, WindowEvent{kind}); }

// Keeps last_ at the normal geometry. The size of a maximized or fullscreen window is skipped, as
// it would replace the size to go back to.
void GtkMainWindow::remember_geometry() {
    if (gdk_state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return;
    gtk_window_get_size(window_, &last_.width, &last_.height);
    gtk_window_get_position(window_, &last_.x, &last_.y);
}

void GtkMainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void GtkMainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void GtkMainWindow::unminimize() { gtk_window_deiconify(window_); }
// Presenting also shows a hidden window, besides raising it and asking for the focus.
void GtkMainWindow::focus() { gtk_window_present(window_); }
void GtkMainWindow::set_startup_id(const std::string& id) { gtk_window_set_startup_id(window_, id.c_str()); }
// This is GTK's shown flag: a minimized window still counts as visible, so a caller may need
// is_minimized() as well.
bool GtkMainWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
// Answers from the last window-state event, so the value can lag behind a request that the window
// manager has not carried out yet.
bool GtkMainWindow::is_minimized() const { return gdk_state_ & GDK_WINDOW_STATE_ICONIFIED; }
bool GtkMainWindow::is_fullscreen() const { return gdk_state_ & GDK_WINDOW_STATE_FULLSCREEN; }
// Only a request to the window manager; is_fullscreen() changes when the state event arrives.
void GtkMainWindow::set_fullscreen(bool on) {
    if (on) gtk_window_fullscreen(window_);
    else gtk_window_unfullscreen(window_);
}
// The factor is relative to normal size, so 1.25 means 125 percent. This implementation has no
// failing case.
Result<void> GtkMainWindow::set_zoom(double factor) {
    webkit_web_view_set_zoom_level(webview_, factor);
    return {};
}
double GtkMainWindow::zoom() const { return webkit_web_view_get_zoom_level(webview_); }
void GtkMainWindow::reload() { webkit_web_view_reload(webview_); }
// Starts the script and returns at once. The callback is moved to the heap to live until WebKit
// finishes, and the unique_ptr there frees it. It runs whether the script succeeded or threw, with
// the result and the error both dropped, so it tells only that the script is over. It must not be
// empty, since it is called unchecked.
void GtkMainWindow::eval(const std::string& script, std::function<void()> done) {
    webkit_web_view_evaluate_javascript(
        webview_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
                g_object_unref(value);
            g_clear_error(&error);
            (*done)();
        },
        new std::function<void()>(std::move(done)));
}
// Joins the last normal geometry with the present maximized and fullscreen flags. A window of 1000
// by 700 that is closed while maximized is saved as 1000 by 700 plus the flag.
void GtkMainWindow::save_state() {
    WindowState s = last_;
    s.maximized = gdk_state_ & GDK_WINDOW_STATE_MAXIMIZED;
    s.fullscreen = gdk_state_ & GDK_WINDOW_STATE_FULLSCREEN;
    save_window_state(state_file_, label_, s);
}

// ---- application -----------------------------------------------------------------------------

GtkApp::GtkApp(int argc, char** argv, Managed& objects) : App(objects), args_(argv, argv + argc) {}

// The window goes first: its destructor saves the state and destroys a GTK window that belongs to
// app_.
GtkApp::~GtkApp() {
    main_.reset();
    if (app_) g_object_unref(app_);
}

Result<std::filesystem::path> GtkApp::data_dir() { return data_dir_path(); }
// Reads context_, which build() sets, so it must not be called earlier.
std::filesystem::path GtkApp::data_dir_path() const { return data_dir_for(context_->identifier); }
Result<std::filesystem::path> GtkApp::downloads_dir() { return platform::downloads_dir(); }

// There is one window at most, so the lookup is a comparison with its label; other labels give
// null.
Window* GtkApp::window(std::string_view label) {
    return main_ && main_->label() == label ? main_.get() : nullptr;
}

// main_ is set only when the constructor has finished. Code called from inside it, such as the
// webview hooks, still finds no main window.
Result<Window*> GtkApp::build_window(const config::WindowDescription& d, WindowHooks hooks) {
    if (main_) return error("a window labelled " + d.label + " exists");
    main_ = std::make_unique<GtkMainWindow>(*this, d, std::move(hooks));
    return static_cast<Window*>(main_.get());
}

bool GtkApp::has_visible_window() { return main_ && main_->is_visible(); }

// Gives the links of this process's own command line. Those of later launches go to the
// on_deep_links() listeners.
Result<std::vector<std::string>> GtkApp::launch_links() { return links_in(args_, deep_link_schemes(*context_)); }

// Listeners add up and are called in the order they were added. Links that came before a listener
// was added are not repeated for it.
void GtkApp::on_deep_links(std::function<void(std::vector<std::string>)> listener) {
    link_listeners_.push_back(std::move(listener));
}

// Without a sink the event is dropped, not queued.
void GtkApp::emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) {
    if (event_sink_) event_sink_(window_label, event, payload);
}

Result<std::shared_ptr<Channel>> GtkApp::channel(const nlohmann::json& argument) {
    if (!channel_factory_) return error("channels are not available");
    return channel_factory_(argument);
}

// The status is stored because g_application_quit takes none; run() returns it once the loop has
// ended.
void GtkApp::exit(int status) {
    exit_status_ = status;
    if (main_) main_->save_state();
    g_application_quit(G_APPLICATION(app_));
}

// At most one hold exists at a time: the old one is released before a new one is taken, so a
// second call replaces the reason. No reason just releases it. A cookie of 0 means that nothing is
// held.
void GtkApp::hold_logout(const std::optional<std::string>& reason) {
    if (logout_cookie_) gtk_application_uninhibit(app_, std::exchange(logout_cookie_, 0u));
    if (reason)
        logout_cookie_ = gtk_application_inhibit(app_, main_ ? main_->gtk_window() : nullptr,
                                                 GTK_APPLICATION_INHIBIT_LOGOUT, reason->c_str());
}

WebKitWebView* GtkApp::create_webview() {
    // The context is created once and shared by later webviews. Its hooks run only at that moment,
    // so one added afterwards has no effect.
    if (!web_context_) {
        auto base = data_dir_path();
        auto* manager = webkit_website_data_manager_new("base-data-directory", (base / "webview").c_str(),
                                                        "base-cache-directory",
                                                        (base / "webview-cache").c_str(), nullptr);
        web_context_ = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
        g_object_unref(manager);
        // WebKit would take the page's languages from LC_CTYPE alone; the page must see the
        // same message-language preference the menus are chosen from.
        if (auto languages = preferred_languages(); !languages.empty()) {
            // The list holds pointers into `languages`, which must stay alive and unchanged until
            // the call below; the null marks its end.
            std::vector<const gchar*> list;
            for (const auto& l : languages) list.push_back(l.c_str());
            list.push_back(nullptr);
            webkit_web_context_set_preferred_languages(web_context_, list.data());
        }
        for (auto& f : web_context_hooks_) f(web_context_);
    }
    auto* settings = webkit_settings_new();
    // The window hides instead of closing: timers and animations must keep running while hidden.
    if (context_->windows.empty() || context_->windows[0].background_throttling == "disabled") {
        // The features are matched by name. The prefix test is needed beside the other one:
        // HiddenPageCSSAnimationSuspensionEnabled, for example, does not contain "Throttling".
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* f = webkit_feature_list_get(features, i);
            std::string id = webkit_feature_get_identifier(f);
            if (id.rfind("HiddenPage", 0) == 0 || id.find("Throttling") != std::string::npos)
                webkit_settings_set_feature_enabled(settings, f, FALSE);
        }
        webkit_feature_list_unref(features);
    }
    // Without it the page's microphone requests never reach the permission rule.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // The hooks run after the settings above, so they can override them, and before the view
    // exists, so it starts with the final values.
    for (auto& f : settings_hooks_) f(settings);
    // The web context and the automation flag can be given only at construction, which is why the
    // view is made with g_object_new.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings,
                                              "is-controlled-by-automation", gboolean(VELMOR_AUTOMATION), nullptr));
    g_object_unref(settings);
    for (auto& f : webview_hooks_) f(view);
    return view;
}

void GtkApp::window_event(GtkMainWindow& w, const WindowEvent& e) {
    if (handlers_.window_event) handlers_.window_event(*this, w, e);
}

// The services' hooks run before the window's own hook, so what belongs to the old page is ended
// by the time that hook hears of the new address. A missing address is passed as an empty string.
void GtkApp::page_load_started(GtkMainWindow& w) {
    for (auto& f : page_load_hooks_) f();
    if (w.hooks().on_page_load) {
        const char* uri = webkit_web_view_get_uri(w.webview());
        w.hooks().on_page_load(uri ? uri : "");
    }
}

void GtkApp::run_event(RunEvent e) {
    if (handlers_.run_event) handlers_.run_event(*this, e);
}

// Called in the primary instance for its own start and for each later launch, which arrives as a
// remote command line. The return value becomes the exit status of the launch concerned.
int GtkApp::on_command_line(GApplicationCommandLine* cmdline) {
    if (!g_application_command_line_get_is_remote(cmdline)) {
        if (!set_up_) {
            // Marked before the setup hook is called, so setup cannot be started a second time.
            set_up_ = true;
            // Keeps the event loop running even when there is no window; without it GApplication
            // would end as soon as nothing else held it.
            g_application_hold(G_APPLICATION(app_));
            if (handlers_.setup) handlers_.setup(*this);
            run_event(RunEvent::ready);
        }
        return 0;
    }
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
    // Copied so that the array from GLib can be freed at once.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    // The launch is reported first and its links after it, so a window brought up by the handler
    // is there when the listeners run.
    if (handlers_.second_instance) handlers_.second_instance(*this, args, cwd ? cwd : "");
    // The arguments still reach the deep-link receiver.
    auto links = links_in(args, deep_link_schemes(*context_));
    if (!links.empty())
        for (auto& l : link_listeners_) l(links);
    return 0;
}

// Connects the signals and registers the application, but creates no window: setup runs later,
// from run(). The context is kept by pointer and must outlive the application.
Result<App*> GtkApp::build(const config::Context& ctx) {
    context_ = &ctx;
    // Done before the setup hook can build a window, so the services' hooks are in place when the
    // webview is created.
    install_page_services(*this);
    if (!g_application_id_is_valid(ctx.identifier.c_str()))
        return error("invalid application identifier " + ctx.identifier);
    app_ = gtk_application_new(ctx.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    // Set before registering: only then does GTK speak to the session manager, whose end-of-session
    // query arrives as "query-end".
    g_object_set(app_, "register-session", TRUE, nullptr);
    g_signal_connect(app_, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                         static_cast<GtkApp*>(self)->run_event(RunEvent::session_ending);
                     }),
                     this);
    // Docks offer "Quit" through the application's action.
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    // The action only reports the wish to quit; ending the loop is left to the handler, through
    // exit().
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         static_cast<GtkApp*>(self)->run_event(RunEvent::exit_requested);
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));
    g_object_unref(quit);
    // With HANDLES_COMMAND_LINE set, a normal start emits this signal and not "activate".
    g_signal_connect(app_, "command-line",
                     G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cl, gpointer self) -> int {
                         return static_cast<GtkApp*>(self)->on_command_line(cl);
                     }),
                     this);
    // What is left for "activate" is a request over the bus, such as a click on the launcher of
    // the running application, hence reopen.
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<GtkApp*>(self)->run_event(RunEvent::reopen);
                     }),
                     this);
    // The exit event goes out first, while the window still exists, and the state is saved after
    // it, so changes made by the handler are included.
    g_signal_connect(app_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                         auto* a = static_cast<GtkApp*>(self);
                         a->run_event(RunEvent::exit);
                         if (a->main_) a->main_->save_state();
                     }),
                     this);
    GError* err = nullptr;
    // Registering claims the name on the session bus and so settles whether this process is the
    // primary instance; is_remote below has no answer before it.
    if (!g_application_register(G_APPLICATION(app_), nullptr, &err)) {
        std::string text = err ? err->message : "registration failed";
        g_clear_error(&err);
        return error(text);
    }
    if (g_application_get_is_remote(G_APPLICATION(app_))) {
        // A second launch: hand the command line over to the running instance and end.
        std::vector<char*> argv;
        // The pointers refer to the strings in args_, which must not change while the application
        // runs.
        for (auto& a : args_) argv.push_back(a.data());
        int status = g_application_run(G_APPLICATION(app_), int(argv.size()), argv.data());
        // The process ends here with the status that the running instance returned, so the caller
        // of build() only ever continues as the primary instance.
        std::exit(status);
    }
    return static_cast<App*>(this);
}

int GtkApp::run() {
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    int status = g_application_run(G_APPLICATION(app_), int(argv.size()), argv.data());
    // A status given to exit() wins when it is not zero: after exit(3) this returns 3, and after
    // exit(0) it returns what GApplication reported.
    return exit_status_ ? exit_status_ : status;
}

// ---- builder ----------------------------------------------------------------------------------

namespace {

// Owns the application and passes the calls on to it. Handlers should be set before run(), which
// triggers setup, and build() must succeed before run(), since it creates the GTK application. The
// App pointer from build() is valid only as long as this builder.
class GtkBuilder : public Builder {
public:
    GtkBuilder(int argc, char** argv, Managed& objects) : app_(std::make_unique<GtkApp>(argc, argv, objects)) {}
    // The names are only collected; nothing is loaded or started for them.
    void plugin(std::string name) override { plugins_.push_back(std::move(name)); }
    const std::vector<std::string>& plugins() const override { return plugins_; }
    void handlers(Handlers h) override { app_->set_handlers(std::move(h)); }
    Result<App*> build(const config::Context& context) override { return app_->build(context); }
    int run() override { return app_->run(); }

private:
    std::unique_ptr<GtkApp> app_;
    std::vector<std::string> plugins_;
};

}  // namespace

std::unique_ptr<Builder> make_builder(int argc, char** argv, Managed& objects) {
    return std::make_unique<GtkBuilder>(argc, argv, objects);
}

}  // namespace velmor::platform
