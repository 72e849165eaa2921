// Development builds: WebDriver automation of the main webview, the page's console on standard
// output, and WebKit's own loads from the local stand-in.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "build_config.h"
#include "config.h"
#include "platform/gtk_app.h"
#include "platform/page_services.h"

namespace velmor::platform {

void install_development_hooks(GtkApp& app) {
    app.add_settings_hook([](WebKitSettings* settings) {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    });
    // The page's calls reach the stand-in through our client, which trusts the local authority;
    // WebKit's own loads (member photos from the API origin) know only the system's roots, so the
    // stand-in's certificate is allowed for its host alone.
    app.add_web_context_hook([](WebKitWebContext* context) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(VELMOR_BUILD_DEV_CERT, &error);
        if (!certificate) {
            g_clear_error(&error);
            return;
        }
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
        g_object_unref(certificate);
    });
    if (!VELMOR_AUTOMATION) return;
    // WebKitWebDriver starts the program and asks for a session; the session drives the main
    // webview (created as controlled by automation) instead of a new one.
    app.add_web_context_hook([&app](WebKitWebContext* context) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             auto& app = *static_cast<GtkApp*>(data);
                             const auto& ctx = app.context();
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, ctx.product_name.c_str());
                             webkit_application_info_set_version(info, guint64(ctx.version.major),
                                                                 guint64(ctx.version.minor),
                                                                 guint64(ctx.version.patch));
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                                  auto* main = static_cast<GtkApp*>(data)->main_window();
                                                  if (!main) return nullptr;
                                                  // A driven page captures from WebKit's stand-in
                                                  // devices: test machines have none.
                                                  webkit_settings_set_enable_mock_capture_devices(
                                                      webkit_web_view_get_settings(main->webview()), TRUE);
                                                  return main->webview();
                                              }),
                                              data);
                         }),
                         &app);
    });
}

}  // namespace velmor::platform
