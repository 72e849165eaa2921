// Native message dialogs that do not block the caller.
#include <gtk/gtk.h>

#include "platform/gtk_app.h"

namespace velmor::platform {

// Shows a message box and returns at once; the answer comes later through done, as the index of
// the pressed button or as -1 when the dialog closes without one, since GTK's own responses are
// negative. The signal connection owns the heap copy of done.
void GtkApp::message_dialog(const MessageDialog& d, std::function<void(int)> done) {
    GtkWindow* parent = main_ && main_->label() == d.parent ? main_->gtk_window() : nullptr;
    // Not modal: a modal dialog would keep the window manager's close requests from its parent.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", d.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", d.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
    for (std::size_t i = 0; i < d.buttons.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(dialog), d.buttons[i].c_str(), int(i));
    if (!d.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
            // Moved out before the dialog goes, because the copy behind data belongs to a
            // connection that ends with it.
            auto done = std::move(*static_cast<std::function<void(int)>*>(data));
            gtk_widget_destroy(GTK_WIDGET(self));
            if (done) done(response >= 0 ? response : -1);
        }),
        new std::function<void(int)>(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

}  // namespace velmor::platform
