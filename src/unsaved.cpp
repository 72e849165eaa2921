/*
 * Guards the page's unsaved state with one atomic flag, while the dialog and the log-out inhibitor
 * are handled on the main loop. A quit or a reload runs as a task that waits for confirm_discard
 * and posts its action to the main loop only on true. Choosing to discard clears the flag through
 * set_unsaved, which also lets the inhibitor go.
 */
#include "unsaved.h"

#include <memory>
#include <string>

#include "app.h"
#include "runtime/slot.h"
#include "settings.h"
#include "texts.h"
#include "window.h"

namespace velmor::unsaved {

namespace {

// Main thread: the inhibitor made to match the flag as it is now.
void follow_flag(platform::App& app) {
    auto& state = app.state<Unsaved>();
    const bool on = state.unsaved.load();
    // The flag is read afresh, not passed along with the post: when it went on and off before the
    // loop got here, both posted calls see false and change nothing.
    if (state.holding == on) return;
    state.holding = on;
    if (on)
        app.hold_logout(std::string(texts::of(app.state<Settings>().language())[texts::unsaved_title]));
    else
        app.hold_logout(std::nullopt);
}

// Clears `asking` however the wait ends, the task's frame destroyed at quit included.
struct Release {
    std::shared_ptr<Unsaved> state;
    ~Release() { state->asking.store(false); }
};

runtime::Task<void> quit_task(platform::App& app) {
    if (co_await confirm_discard(app)) runtime::on_main([&app] { app.exit(0); });
}

runtime::Task<void> reload_task(platform::App& app) {
    if (co_await confirm_discard(app))
        runtime::on_main([&app] {
            if (auto* w = app.window("main")) w->reload();
        });
}

}  // namespace

void set_unsaved(platform::App& app, bool on) {
    if (app.state<Unsaved>().unsaved.exchange(on) == on) return;
    runtime::on_main([&app] { follow_flag(app); });
}

runtime::Task<bool> confirm_discard(platform::App& app) {
    auto state = app.objects().handle<Unsaved>();
    if (!state->unsaved.load()) co_return true;
    // The exchange lets one caller through. A second one leaves before its Release exists, so it
    // cannot clear the first one's `asking`.
    if (state->asking.exchange(true)) co_return false;
    Release release{state};

    auto [sender, answer] = runtime::make_slot<bool>();
    // Shared by the dialog's callback: when the dialog goes unanswered (or never opens) the last
    // copy drops the sender, and the wait ends as "Stay".
    auto reply = std::make_shared<runtime::Sender<bool>>(std::move(sender));
    runtime::on_main([&app, reply] {
        window::show(app);
        const auto& t = texts::of(app.state<Settings>().language());
        platform::MessageDialog dialog{
            .title = std::string(t[texts::unsaved_title]),
            .message = std::string(t[texts::unsaved_message]),
            .buttons = {std::string(t[texts::unsaved_stay]), std::string(t[texts::unsaved_discard])},
            .parent = "main",
        };
        app.message_dialog(dialog, [reply, buttons = dialog.buttons, discard = std::string(t[texts::unsaved_discard])](
                                       int pressed) {
            // Only an index inside the button list that names the discard text counts: with two
            // buttons, -1 and 2 both give false.
            const bool chosen = pressed >= 0 && std::size_t(pressed) < buttons.size() && buttons[pressed] == discard;
            reply->try_send(bool(chosen));
        });
    });
    // Gives up this frame's copy of the sender; kept here, it would leave the wait below without
    // an end when the dialog goes unanswered.
    reply.reset();
    co_await answer.ready();
    if (answer.try_receive().value_or(false)) {
        set_unsaved(app, false);
        co_return true;
    }
    co_return false;
}

void guarded_quit(platform::App& app) { runtime::spawn(quit_task(app)); }

void guarded_reload(platform::App& app) { runtime::spawn(reload_task(app)); }

void should_terminate(platform::App& app) {
    if (app_handle() && app.state<Unsaved>().unsaved.load()) guarded_quit(app);
}

}  // namespace velmor::unsaved
