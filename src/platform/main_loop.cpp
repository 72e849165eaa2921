#include "platform/main_loop.h"

#include <gtk/gtk.h>

#include <thread>

namespace velmor::platform {

void post_to_main(std::function<void()> fn) {
    // An idle source, not g_main_context_invoke: that runs the function at once on a thread that
    // can take the context, which any thread can once the loop has ended.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer f) -> gboolean {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
}

bool is_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

Result<void> open_display() {
    if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
    return {};
}

void close_display() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_close(display);
}

bool run_main_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return done();
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_main_context_release(context);
    return done();
}

}  // namespace velmor::platform
