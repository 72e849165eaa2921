// The command dispatcher: the one handler of the page's commands.
#pragma once

#include "platform/app.h"
#include "platform/ipc.h"

namespace velmor {

// True when the command name is one of the program's; the call is then answered by it.
bool dispatch_command(platform::App& app, platform::Invocation& call);

}  // namespace velmor
