/*
 * Hands work to the default main context, and drives that context by hand until a condition holds
 * or time runs out. A function passed by the thread that owns the context runs inline, before
 * on_main returns.
 */
#include <glib.h>

#include <thread>

#include "runtime/runtime.h"

namespace velmor::runtime {

void on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool run_main_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    GMainContext* context = g_main_context_default();
    // When another thread owns the context, nothing is run or waited for; the condition is tested
    // once.
    if (!g_main_context_acquire(context)) return done();
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_main_context_release(context);
    return done();
}

}  // namespace velmor::runtime
