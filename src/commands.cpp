#include "commands.h"

namespace velmor {

bool dispatch_command(platform::App&, platform::Invocation&) { return false; }

}  // namespace velmor
