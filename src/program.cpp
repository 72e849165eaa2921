/*
 * Runs the shutdown sequence once, whether end() is called directly or by the destructor.
 */
#include "program.h"

namespace velmor {

Program::Program() = default;

Program::~Program() { end(); }

void Program::on_quit(std::function<void()> hook) { quit_hooks_.push_back(std::move(hook)); }

void Program::end() {
    if (ended_) return;
    // Set first, so a hook that calls end() returns at once.
    ended_ = true;
    runtime_.close_main();
    for (auto& hook : quit_hooks_) hook();
    runtime_.stop(kTaskGrace);
    objects_.release();
    platform_.reset();
}

}  // namespace velmor
