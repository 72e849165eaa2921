#include "platform/main_loop.h"

#include <gtk/gtk.h>

namespace velmor::platform {

Result<void> open_display() {
    if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
    return {};
}

void close_display() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_close(display);
}

bool run_main_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

}  // namespace velmor::platform
