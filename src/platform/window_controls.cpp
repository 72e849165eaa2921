/*
 * Builds the dragging and maximizing commands as closures that look up the main window on each run
 * and fail once it is gone.
 */
#include "platform/window_controls.h"

#include <gtk/gtk.h>

#include "platform/gtk_app.h"

namespace velmor::platform {

namespace {

Result<void> start_dragging(GtkApp& app) {
    auto* main = app.main_window();
    if (!main) return error("the window is gone");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(main->gtk_window()));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(main->gtk_window(), 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> toggle_maximize(GtkApp& app) {
    auto* main = app.main_window();
    if (!main) return error("the window is gone");
    GtkWindow* w = main->gtk_window();
    // A window of fixed size is left alone, which counts as success.
    if (!gtk_window_get_resizable(w)) return {};
    gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    return {};
}

}  // namespace

WindowControls window_controls(GtkApp& app) {
    // The closures hold `app` by reference, so it must outlive the returned controls.
    return {[&app] { return start_dragging(app); }, [&app] { return toggle_maximize(app); }};
}

}  // namespace velmor::platform
