/*
 * Connects the application's webview to the code that answers its page. One Services object,
 * shared by the hooks registered here, holds the link for events and channels, the command router
 * and the extension's road. Calls arrive either as requests on the IPC scheme or as user messages,
 * and both ways end in the same router. Traffic in the other direction goes through the link,
 * which runs scripts in the main window. The hooks only take effect for contexts, webviews and
 * page loads that come after them.
 */
#include "platform/page_services.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "build_config.h"
#include "config.h"
#include "platform/asset_scheme.h"
#include "platform/bridge_script.h"
#include "platform/gtk_app.h"
#include "platform/ipc_scheme.h"
#include "platform/page_link.h"
#include "platform/road_service.h"
#include "platform/window_controls.h"
#include "runtime/runtime.h"

namespace velmor::platform {

namespace {

// Member order matters: router_ is built with a reference to link_, so link_ has to be declared,
// and thus constructed, before it.
class Services {
public:
    // The command handler is looked up on each call, so it may be installed after this object
    // exists; as long as there is none, the router's callback returns false.
    explicit Services(GtkApp& app)
        : app_(app),
          link_([&app](const std::string& script, std::function<void()> done) {
                    // Without a main window there is nothing to run the script in, but done is
                    // still called, so the link is not left waiting for it.
                    if (auto* w = app.main_window()) w->eval(script, std::move(done));
                    else done();
                },
                // Always later, never inline: messages sent meanwhile join the same batch.
                runtime::on_main),
          router_(app, link_, window_controls(app),
                  [&app](Invocation& call) { return app.handlers().command && app.handlers().command(app, call); }) {}

    PageLink& link() { return link_; }

    // The qualifier is needed: a plain serve_app would name this member and call itself without
    // end.
    void serve_app(WebKitURISchemeRequest* request) { platform::serve_app(request); }

    void serve_ipc(WebKitURISchemeRequest* request) {
        platform::serve_ipc(request, router_, label_of(webkit_uri_scheme_request_get_web_view(request)));
    }

    gboolean serve_road(WebKitWebView* view, WebKitUserMessage* message) {
        return road_.serve_road(message, router_, label_of(view));
    }

private:
    // Only the main window's own webview gets a label. Any other view, or a call made while no
    // main window exists, yields the empty string.
    std::string label_of(WebKitWebView* view) {
        auto* main = app_.main_window();
        return main && view == main->webview() ? main->label() : std::string();
    }

    GtkApp& app_;
    PageLink link_;
    IpcRouter router_;
    RoadService road_;
};

// The extension lives beside the program, in web-extensions/.
std::filesystem::path web_extensions_dir() {
    // The error_code overload keeps a failed read from throwing; the empty path then tells the
    // caller that there is no folder. A program at /opt/app/bin/app gives
    // /opt/app/bin/web-extensions.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path() / "web-extensions";
}

}  // namespace

void install_page_services(GtkApp& app) {
    // Lives as long as the process: WebKit calls into it until the very end.
    static Services* services = new Services(app);

    app.add_web_context_hook([](WebKitWebContext* context) {
        // The services travel as user data because WebKit takes plain C callbacks. No destroy
        // function is passed, since the object is never freed.
        webkit_web_context_register_uri_scheme(
            context, config::INTERNAL_SCHEME,
            [](WebKitURISchemeRequest* r, gpointer s) { static_cast<Services*>(s)->serve_app(r); }, services, nullptr);
        webkit_web_context_register_uri_scheme(
            context, config::IPC_SCHEME,
            [](WebKitURISchemeRequest* r, gpointer s) { static_cast<Services*>(s)->serve_ipc(r); }, services, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, config::INTERNAL_SCHEME);
        webkit_security_manager_register_uri_scheme_as_secure(security, config::IPC_SCHEME);
        // A page of the internal origin reaches the IPC scheme across origins, so WebKit must be
        // told that this scheme takes part in CORS.
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::IPC_SCHEME);
        // WebKit emits this signal as it is about to start a web process, which is the moment to
        // name the extension folder and the data its extensions receive.
        g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                             const auto dir = web_extensions_dir();
                             // With no folder set the extension is not loaded from there, and
                             // calls keep to the IPC scheme.
                             if (dir.empty()) return;
                             webkit_web_context_set_web_extensions_directory(c, dir.c_str());
                             webkit_web_context_set_web_extensions_initialization_user_data(
                                 c, g_variant_new_string(config::INTERNAL_ORIGIN));
                         }),
                         nullptr);
    });

    app.add_webview_hook([](WebKitWebView* view) {
        const std::string source = bridge_script();
        // Injection at document start puts the bridge in place before the page's own scripts run,
        // and only in the top frame, so embedded frames do not get it.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
        // The content manager holds its own reference, so ours is dropped here.
        webkit_user_script_unref(script);
        // The handler's return value tells WebKit whether the message was taken: serve_road
        // returns FALSE for messages of another name, which leaves them to other handlers.
        g_signal_connect(view, "user-message-received",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* m, gpointer) {
                             return services->serve_road(v, m);
                         }),
                         nullptr);
    });

    app.add_page_load_hook([] { services->link().page_started(); });
    app.set_channel_factory([](const nlohmann::json& argument) { return services->link().channel(argument); });
    // Events may come from any thread; the main window's label is fixed by its description.
    app.set_event_sink([&app](std::string_view label, std::string_view event, const nlohmann::json& payload) {
        // Only the first described window has a page link. Events for another label are dropped
        // silently, as is every event when no window is described; the emptiness test must precede
        // front().
        const auto& windows = app.context().windows;
        if (!windows.empty() && windows.front().label == label) services->link().emit(event, payload);
    });

    // A plain condition: without its header the setting fails to compile instead of reading as 0.
    if (VELMOR_DEVELOPMENT) install_development_hooks(app);
}

}  // namespace velmor::platform
