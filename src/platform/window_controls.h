// The framework's window commands on the main window.
#pragma once

#include "platform/page_link.h"

namespace velmor::platform {

class GtkApp;

WindowControls window_controls(GtkApp& app);

}  // namespace velmor::platform
