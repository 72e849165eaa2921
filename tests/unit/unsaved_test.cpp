/*
 * Tests the guard that stands between unsaved changes and whatever would lose them: quitting,
 * reloading, logging out. A test sets the unsaved flag through set_unsaved, starts a question or a
 * guarded action, and then runs the main loop until the fake shell shows the outcome. Dialogs, log
 * lines and the exit status all gather in shell.app, so a test clears what it has checked before
 * its next step. The question itself runs as a runtime task whose answer arrives in a future,
 * while its dialog appears only as the main loop turns, so most waits go through run_until rather
 * than a blocking get().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "menu.h"
#include "platform/main_loop.h"
#include "support/shell.h"
#include "unsaved.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Positions in the dialog's button list, {"Stay", "Don’t Save"}. A dialog closed without a button
// reports -1, which must count as staying.
constexpr int STAY = 0, DISCARD = 1;

struct Guard : testing::Test {
    unsaved::Unsaved& flags() { return shell.app.state<unsaved::Unsaved>(); }
    // Returns as soon as done() holds, and false after five seconds, so a broken step fails its
    // test instead of hanging it.
    bool run_until(const std::function<bool()>& done) { return platform::run_main_until(done, 5s); }
    // Runs the main loop a moment, for what must not happen.
    void settle() { platform::run_main_until([] { return false; }, 300ms); }
    std::future<bool> confirm() { return runtime::start(unsaved::confirm_discard(shell.app)); }
    // A wait of zero only polls. Blocking here would stop the main loop that the answer may depend
    // on.
    static bool ready(std::future<bool>& f) { return f.wait_for(0s) == std::future_status::ready; }
    // The unsaved flag set as the page sets it, and the inhibitor's answer to it taken.
    void make_unsaved() {
        // Setting a flag that is already set logs nothing, so the wait below would run out its
        // five seconds.
        if (flags().unsaved) return;
        unsaved::set_unsaved(shell.app, true);
        ASSERT_TRUE(run_until([&] { return !shell.app.log.empty(); }));
        // Drops the "hold_logout" line, so that later checks see only what the action under test
        // logged.
        shell.app.log.clear();
    }
    // Waits for the dialog, then answers it.
    void answer(int pressed) {
        ASSERT_TRUE(run_until([&] { return shell.app.dialogs.size() == 1; }));
        // The callback is moved out first because clear() destroys the entry that owns it. Calling
        // it last means whatever it sets off starts from an empty dialog list.
        auto done = std::move(shell.app.dialogs.front().done);
        shell.app.dialogs.clear();
        done(pressed);
    }
    test::Shell shell;
};

TEST_F(Guard, NothingUnsavedAnswersAtOnceWithoutAWindowOrADialog) {
    auto answer = confirm();
    // get() blocks without turning the main loop, so this also shows that the answer does not
    // depend on the loop when nothing is unsaved.
    EXPECT_TRUE(answer.get());
    settle();
    EXPECT_TRUE(shell.app.dialogs.empty());
    EXPECT_TRUE(shell.app.log.empty());
}

TEST_F(Guard, TheDialogAndItsAnswers) {
    struct Case {
        const char* name;
        std::function<void(Guard&)> dismiss;
        bool discard;
    };
    // The order matters: the first three leave the flag set, so make_unsaved() does nothing for
    // the next case. "Don’t Save" clears it and comes last.
    const std::vector<Case> cases = {
        {"Stay", [](Guard& g) { g.answer(STAY); }, false},
        {"Escape or closed", [](Guard& g) { g.answer(-1); }, false},
        {"destroyed unanswered",
         [](Guard& g) {
             ASSERT_TRUE(g.run_until([&] { return g.shell.app.dialogs.size() == 1; }));
             // Destroys the callback without ever calling it; the question must still end, with
             // false.
             g.shell.app.dialogs.clear();
         },
         false},
        {"Don’t Save", [](Guard& g) { g.answer(DISCARD); }, true},
    };
    for (const auto& c : cases) {
        make_unsaved();
        auto answer = confirm();
        ASSERT_TRUE(run_until([&] { return shell.app.dialogs.size() == 1; })) << c.name;
        // The window comes to the front first.
        EXPECT_EQ(shell.app.log, (Strings{"show", "unminimize", "focus"})) << c.name;
        const auto& d = shell.app.dialogs.front().dialog;
        EXPECT_EQ(d.title, "You have unsaved changes");
        EXPECT_EQ(d.message, "They will be lost if you continue.");
        EXPECT_EQ(d.buttons, (Strings{"Stay", "Don’t Save"}));
        EXPECT_EQ(d.parent, "main");
        EXPECT_TRUE(flags().asking);
        shell.app.log.clear();

        c.dismiss(*this);
        ASSERT_TRUE(run_until([&] { return ready(answer); })) << c.name;
        EXPECT_EQ(answer.get(), c.discard) << c.name;
        EXPECT_FALSE(flags().asking) << c.name;
        // Only discarding clears the flag. After staying, the changes are still there to be lost.
        EXPECT_EQ(flags().unsaved, !c.discard) << c.name;
        // "Don’t Save" lets the log-out go, once.
        settle();
        EXPECT_EQ(shell.app.log, c.discard ? Strings{"release_logout"} : Strings{}) << c.name;
        shell.app.log.clear();
    }
}

TEST_F(Guard, RacingCallersOpenOneDialog) {
    make_unsaved();
    auto first = confirm();
    auto second = confirm();
    // Either caller may get to the dialog first, so the test waits until one has been turned away
    // and sorts them by who is ready.
    ASSERT_TRUE(run_until([&] { return shell.app.dialogs.size() == 1 && (ready(first) || ready(second)); }));
    auto& loser = ready(first) ? first : second;
    auto& winner = ready(first) ? second : first;
    EXPECT_FALSE(loser.get());
    answer(DISCARD);
    ASSERT_TRUE(run_until([&] { return ready(winner); }));
    EXPECT_TRUE(winner.get());
}

TEST_F(Guard, QuitAsksAndEndsWithStatusZeroOnlyOnDiscard) {
    // Nothing unsaved: the program ends at once, its window never shown.
    unsaved::guarded_quit(shell.app);
    ASSERT_TRUE(run_until([&] { return shell.app.exit_status.has_value(); }));
    EXPECT_EQ(shell.app.exit_status, 0);
    EXPECT_TRUE(shell.app.log.empty());
    // Cleared so that the has_value() wait at the end sees the second exit, not this one.
    shell.app.exit_status.reset();

    make_unsaved();
    menu::handle_menu_event(shell.app, "quit");
    answer(STAY);
    // The first quit's wait ends on a runtime thread: a quit before it has ended is one more
    // caller of the same dialog, not a new question.
    ASSERT_TRUE(run_until([&] { return !flags().asking.load(); }));
    // A reload chosen during the quit dialog does nothing; the quit dialog still decides.
    menu::handle_menu_event(shell.app, "quit");
    ASSERT_TRUE(run_until([&] { return shell.app.dialogs.size() == 1; }));
    menu::handle_menu_event(shell.app, "reload");
    settle();
    // Had the reload asked as well, a second dialog would have joined the first during settle().
    EXPECT_EQ(shell.app.dialogs.size(), 1u);
    answer(DISCARD);
    ASSERT_TRUE(run_until([&] { return shell.app.exit_status.has_value(); }));
    EXPECT_EQ(shell.app.exit_status, 0);
    EXPECT_EQ(std::count(shell.app.log.begin(), shell.app.log.end(), "reload"), 0);
}

TEST_F(Guard, ReloadAsksAndReloadsOnDiscard) {
    make_unsaved();
    unsaved::guarded_reload(shell.app);
    answer(DISCARD);
    ASSERT_TRUE(run_until([&] { return !shell.app.log.empty() && shell.app.log.back() == "reload"; }));
    EXPECT_FALSE(flags().unsaved);
    EXPECT_FALSE(shell.app.exit_status);
}

TEST(GuardTexts, StoredEnglishWinsOverARussianSystem) {
    // Must come before the shells are made. It applies to the whole process, so it is unset again
    // at the end.
    setenv("LANGUAGE", "ru_RU", 1);
    test::Shell english(R"({"language":"en"})"), system;
    for (auto* shell : {&english, &system}) {
        unsaved::set_unsaved(shell->app, true);
        auto answer = runtime::start(unsaved::confirm_discard(shell->app));
        ASSERT_TRUE(platform::run_main_until([&] { return shell->app.dialogs.size() == 1; }, 5s));
        // Called in place, not moved out and cleared as in answer(), because the dialog's texts
        // are read after the loop.
        shell->app.dialogs.front().done(DISCARD);
        ASSERT_TRUE(platform::run_main_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 5s));
        EXPECT_TRUE(answer.get());
    }
    EXPECT_EQ(english.app.dialogs.front().dialog.buttons, (Strings{"Stay", "Don’t Save"}));
    EXPECT_EQ(system.app.dialogs.front().dialog.buttons, (Strings{"Остаться", "Не сохранять"}));
    EXPECT_EQ(system.app.dialogs.front().dialog.title, "Есть несохранённые изменения");
    EXPECT_EQ(system.app.log.front(), "hold_logout Есть несохранённые изменения");
    unsetenv("LANGUAGE");
}

TEST_F(Guard, TheInhibitorFollowsEachChangeOnceFromTheMainLoop) {
    unsaved::set_unsaved(shell.app, true);
    // The repeated call changes nothing, so settle() must leave exactly one "hold_logout" line,
    // and likewise one "release_logout" below.
    unsaved::set_unsaved(shell.app, true);
    // Never inside the page's command: the inhibit call waits for the session bus.
    EXPECT_TRUE(shell.app.log.empty());
    settle();
    EXPECT_EQ(shell.app.log, Strings{"hold_logout You have unsaved changes"});
    shell.app.log.clear();
    unsaved::set_unsaved(shell.app, false);
    unsaved::set_unsaved(shell.app, false);
    settle();
    EXPECT_EQ(shell.app.log, Strings{"release_logout"});
}

}  // namespace
}  // namespace velmor
