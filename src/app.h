// Start-up: assembling the application, the context thread, the setup hook and run events.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "platform/app.h"
#include "platform/builder.h"
#include "result.h"

namespace velmor {

class Program;

// Assembles and runs the application; returns the exit status when the event loop ends.
int run(int argc, char** argv);
// Registers the managed objects 1 to 7 in their order, and the quit hook that cancels what the
// page's tasks wait for.
void manage_run_state(Program& program);

// Builds the generated context on a thread with the given stack (8 MiB at start-up) and waits.
config::Context build_context_on_thread(std::size_t stack_size = 8u << 20);
void context_thread_main(config::Context& out);

// The setup hook; run once when the event loop is ready.
Result<void> setup_app(platform::App& app);

// The page-load hook of the main webview (main thread): the old page's exchanges, sockets and
// unsaved flag go before the new page starts.
void on_page_load(platform::App& app);

// Runs the setup hook; a failure stops the program with "Failed to setup app: " and the error.
void setup_or_die(platform::App& app);
// Builds the application; a failure stops the program with "the desktop app failed to start".
platform::App& build_or_die(platform::Builder& builder, const config::Context& context);

void handle_run_event(platform::App& app, platform::RunEvent event);

// True when any argument, the program path included, is exactly "--hidden".
bool launched_hidden(const std::vector<std::string>& args);

// A copy of the application handle for hooks that the system calls outside the framework.
platform::App* app_handle();

}  // namespace velmor
