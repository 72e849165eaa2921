// The main thread's loop: the one way onto it, and the loop for code that runs outside the
// application's own (tests, short tools).
#pragma once

#include <chrono>
#include <functional>

#include "result.h"

namespace velmor::platform {

// Queues a function for the main context; it runs there later, never inline, in the order queued.
// Safe from any thread. Everything else reaches the main thread through runtime::on_main.
void post_to_main(std::function<void()> fn);
// Whether the calling thread runs the main context now (the main loop's thread).
bool is_main_thread();

// Opens the default display (from DISPLAY) for GTK.
Result<void> open_display();
// Closes the default display, before its server goes away.
void close_display();
// Makes the calling thread the main thread and runs the main context until `done` answers true or
// `limit` has passed; answers `done()`.
bool run_main_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace velmor::platform
