// The save panel over GtkFileChooserNative, shown without a nested loop: its answer arrives with
// the "response" signal.
#include "platform/save_panel.h"

#include <gtk/gtk.h>

#include "platform/gtk_app.h"

namespace velmor::platform {

namespace {

using Answer = runtime::Sender<SaveAnswer>;
// The key under which show attaches the sender to the dialog and the response handler finds it
// again.
constexpr const char* kAnswer = "velmor-answer";

// Yields one of three answers: a path, none when the chooser names no file, or an error when the
// chosen location has no local path, as with some remote locations.
SaveAnswer chosen(GtkFileChooser* chooser) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    if (!file) return std::optional<std::filesystem::path>();
    SaveAnswer answer = std::optional<std::filesystem::path>();
    if (char* path = g_file_get_path(file)) {
        answer = std::optional<std::filesystem::path>(path);
        g_free(path);
    } else {
        char* uri = g_file_get_uri(file);
        answer = error(std::string("the chosen location is not a local file: ") + (uri ? uri : ""));
        g_free(uri);
    }
    // The chooser returned a full reference, so it is released here once the path or URI has been
    // copied.
    g_object_unref(file);
    return answer;
}

class FileChooserPanel : public SavePanel {
public:
    void show(Window& parent, const std::string& name, Answer answer) override {
        // A parent of another kind gives null, and the panel then opens without a parent window.
        auto* main = dynamic_cast<GtkMainWindow*>(&parent);
        // GTK does not own a native dialog the way it owns its toplevel windows, so this reference
        // keeps the panel alive after show returns; the response handler gives it up.
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            nullptr, main ? main->gtk_window() : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // GTK 3 asks before replacing a file only when told to.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
        // The sender goes with the dialog: one that ends unanswered closes the channel.
        g_object_set_data_full(G_OBJECT(dialog), kAnswer, new Answer(std::move(answer)),
                               [](gpointer p) { delete static_cast<Answer*>(p); });
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                             // The dialog still owns the sender, so the pointer is only borrowed
                             // and is not deleted here.
                             auto* answer = static_cast<Answer*>(g_object_get_data(G_OBJECT(dialog), kAnswer));
                             (void)answer->try_send(response == GTK_RESPONSE_ACCEPT
                                                        ? chosen(GTK_FILE_CHOOSER(dialog))
                                                        : SaveAnswer(std::optional<std::filesystem::path>()));
                             // This must come last: once the dialog is finalized, its attached
                             // sender is deleted with it.
                             g_object_unref(dialog);
                         }),
                         nullptr);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }
};

}  // namespace

std::shared_ptr<SavePanel> file_chooser_panel() { return std::make_shared<FileChooserPanel>(); }

}  // namespace velmor::platform
