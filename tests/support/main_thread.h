// Makes the test's thread the main thread for as long as it lives: it owns the main context, so
// code that asks where it runs takes this thread for the main loop's.
#pragma once

#include <glib.h>

namespace velmor::test {

struct MainThread {
    MainThread() { g_main_context_acquire(g_main_context_default()); }
    ~MainThread() { g_main_context_release(g_main_context_default()); }
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;
};

}  // namespace velmor::test
