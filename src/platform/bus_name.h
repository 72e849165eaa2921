// The application's name on the session bus.
#pragma once

namespace velmor::platform {

// Gives up the running application's bus name and waits until the bus has done so, so that a
// program started next is the primary instance. Nothing happens without a registered application.
void release_bus_name();

}  // namespace velmor::platform
