// The unsaved-changes guard: what the page declared unsaved is not thrown away by a quit or a
// reload (from the menus, the tray, the keys, the dock or the session's end) without asking.
#pragma once

#include <atomic>

#include "platform/app.h"
#include "runtime/runtime.h"

namespace velmor::unsaved {

struct Unsaved {
    std::atomic<bool> unsaved{false};  // the page holds unsaved changes
    std::atomic<bool> asking{false};   // a confirmation dialog is open
    bool holding = false;              // main thread only: the log-out is held
};

// The one setter of `unsaved` (the page's command, a page load, "Don’t Save"). A change is
// followed by the log-out inhibitor later, from the main loop: that call is a D-Bus round trip.
void set_unsaved(platform::App& app, bool on);

// Whether the caller may throw the page's state away: at once when nothing is unsaved, else
// after asking. Of callers racing, one asks and the others get false. Runs in a task.
runtime::Task<bool> confirm_discard(platform::App& app);

// Start a task that asks, then ends the program with status 0 or reloads the main webview.
void guarded_quit(platform::App& app);
void guarded_reload(platform::App& app);

// The session is about to end (log-out): with unsaved changes the guarded quit starts, and the
// held inhibitor keeps the session waiting for it. Main thread.
void should_terminate(platform::App& app);

}  // namespace velmor::unsaved
