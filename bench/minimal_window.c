/* The comparison point of the start-up benchmark: the smallest WebKitGTK window that shows the
 * same page build, loaded from files on disk.
 * usage: minimal_window FILE_URL [CERTIFICATE]
 * CERTIFICATE, a PEM file, is accepted for "localhost" (the development origin's certificate). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2 && argc != 3) {
        g_printerr("usage: minimal_window FILE_URL [CERTIFICATE]\n");
        return 2;
    }
    if (argc == 3) {
        GError* error = NULL;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
        if (!certificate) {
            g_printerr("%s\n", error->message);
            return 2;
        }
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate, "localhost");
        g_object_unref(certificate);
    }
    WebKitSettings* settings = webkit_settings_new();
    /* Module scripts from file URLs need this; the console line marks the first script run. */
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
