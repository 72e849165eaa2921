/*
 * Reads and writes text through the GTK clipboard of the default display, which is looked up again
 * on each call. Reading is asynchronous and hands its result to a callback; writing returns at
 * once.
 */
#include "platform/clipboard.h"

#include <gtk/gtk.h>

namespace velmor::platform {

namespace {

using Done = std::function<void(Result<std::string>)>;

class GtkTextClipboard : public Clipboard {
public:
    void read_text(Done done) override {
        GtkClipboard* board = clipboard();
        if (!board) return done(error(no_display));
        gtk_clipboard_request_text(
            board,
            [](GtkClipboard*, const gchar* text, gpointer data) {
                // Takes back the callback allocated below, so it is freed once it has run. Null
                // text means there was nothing to give as text.
                std::unique_ptr<Done> done(static_cast<Done*>(data));
                if (text) (*done)(std::string(text));
                else (*done)(error("the clipboard holds no text"));
            },
            new Done(std::move(done)));
    }

    Result<void> write_text(const std::string& text) override {
        GtkClipboard* board = clipboard();
        if (!board) return error(no_display);
        // GTK takes the length as a gint, so a longer text would overflow the cast below.
        if (text.size() > std::size_t(G_MAXINT)) return error("the text is too long for the clipboard");
        gtk_clipboard_set_text(board, text.data(), gint(text.size()));
        return {};
    }

private:
    static constexpr const char* no_display = "there is no display for the clipboard";

    static GtkClipboard* clipboard() {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    }
};

}  // namespace

std::shared_ptr<Clipboard> display_clipboard() { return std::make_shared<GtkTextClipboard>(); }

}  // namespace velmor::platform
