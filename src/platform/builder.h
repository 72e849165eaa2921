// Assembles the application: the plugins, the managed objects, the handlers, and the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "platform/app.h"
#include "platform/ipc.h"
#include "result.h"

namespace velmor::platform {

// exit_requested: the application was asked to quit from outside its menus (the dock's Quit);
// session_ending: the desktop session is about to end.
enum class RunEvent { ready, reopen, exit_requested, session_ending, exit };

enum class WindowEventKind { close_requested, resized, moved, focus_in, focus_out, state_changed, destroyed };
struct WindowEvent {
    WindowEventKind kind;
};

struct Handlers {
    std::function<void(App&, const std::string& menu_id)> menu_event;
    std::function<void(App&, Window&, const WindowEvent&)> window_event;
    std::function<bool(App&, Invocation&)> command;
    // The setup hook; its failure is fatal.
    std::function<void(App&)> setup;
    std::function<void(App&, RunEvent)> run_event;
    // A second launch handed over to this instance.
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)> second_instance;
};

class Builder {
public:
    virtual ~Builder() = default;
    // Plugins are named for the log of what was set up; GTK provides each service itself.
    virtual void plugin(std::string name) = 0;
    virtual const std::vector<std::string>& plugins() const = 0;
    virtual void handlers(Handlers h) = 0;
    // Builds the application from the context. A second launch hands its arguments to the running
    // instance here and ends the process.
    virtual Result<App*> build(const config::Context& context) = 0;
    // Runs the event loop; returns the exit status.
    virtual int run() = 0;
};

// The application lends `objects`, which its owner keeps, to the shell code it calls.
std::unique_ptr<Builder> make_builder(int argc, char** argv, Managed& objects);

}  // namespace velmor::platform
