// The GTK loop for code that runs outside the application's own loop (tests, short tools).
#pragma once

#include <chrono>
#include <functional>

#include "result.h"

namespace velmor::platform {

// Opens the default display (from DISPLAY) for GTK.
Result<void> open_display();
// Closes the default display, before its server goes away.
void close_display();
// Runs the main context until `done` answers true or `limit` has passed; answers `done()`.
bool run_main_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace velmor::platform
