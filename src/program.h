// The owner of the program's lifetime. It holds, in the order they are built, the runtime, the
// managed objects and the platform application, and ends them in the opposite order:
//   1. the gate to the main thread closes (the main loop has ended);
//   2. the quit hooks cancel what the tasks wait for, and the runtime waits for its tasks, then
//      stops and joins its threads;
//   3. the managed objects are released;
//   4. the platform application goes.
// Tasks hold shared handles to the objects they use, so a task that never ended in time still
// finds them standing until the runtime destroys its frame.
//
// Where later work hooks in: a managed object is registered with `objects().manage`; a task is
// started with runtime::spawn (the runtime counts it); whatever a task may wait on without end
// gets a quit hook here that ends the wait; a step that needs the live application goes into
// setup_app (app.cpp); a reset of page state goes into on_page_load (app.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "managed.h"
#include "platform/builder.h"
#include "runtime/runtime.h"

namespace velmor {

class Program {
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Managed& objects() { return objects_; }
    runtime::Runtime& runtime() { return runtime_; }

    // Runs at quit, in the order added, before the runtime waits for its tasks.
    void on_quit(std::function<void()> hook);

    // Takes the platform application, which lives until the end.
    void adopt(std::unique_ptr<platform::Builder> platform) { platform_ = std::move(platform); }
    platform::Builder& platform() { return *platform_; }

    // Ends everything in the order above; later calls do nothing.
    void end();

    // How long quitting waits for the tasks: sockets closing with 1001 get a moment to say so.
    static constexpr std::chrono::milliseconds kTaskGrace{2000};

private:
    runtime::Runtime runtime_;
    Managed objects_;
    std::vector<std::function<void()>> quit_hooks_;
    std::unique_ptr<platform::Builder> platform_;
    bool ended_ = false;
};

}  // namespace velmor
