/*
 * Checks how the main window's state, visibility, close requests and zoom are handled, using a
 * test shell that records window calls in a log, sent events in a list and dialogs with their
 * callbacks. The tests set the window's flags by hand, call one window function, then compare the
 * log, events and stored settings. Taking the events also empties them, so each check covers only
 * what was sent since the previous one. Setup that calls show must therefore be drained before the
 * behaviour under test runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/main_loop.h"
#include "runtime/runtime.h"
#include "support/shell.h"
#include "texts.h"
#include "window.h"

namespace velmor {
namespace {

using Events = std::vector<std::string>;
using Log = std::vector<std::string>;
using platform::WindowEventKind;

TEST(WindowState, SentOnlyOnChangeVisibleBeforeFullscreen) {
    test::Shell shell;
    struct Step {
        bool visible, minimized, fullscreen;
        Events expected;
    };
    // The rows run in order on one shell, so each expectation is the difference from the row
    // before. The first row sends nothing because the last sent state starts as not visible and
    // not fullscreen. Going from row four to row five changes both values, and visible must come
    // first.
    const std::vector<Step> steps = {
        {false, false, false, {}},
        {true, false, false, {"visible=true"}},
        {true, false, false, {}},
        {true, true, false, {"visible=false"}},  // a minimized window is not visible
        {true, false, true, {"visible=true", "fullscreen=true"}},
        {false, false, false, {"visible=false", "fullscreen=false"}},
        {false, true, false, {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        shell.main().visible = s.visible, shell.main().minimized = s.minimized, shell.main().fullscreen = s.fullscreen;
        window::emit_window_state(shell.app);
        EXPECT_EQ(shell.take_events(), s.expected) << "step " << i;
        // What was last sent is kept in the app state. Its visible value is the combined one, so a
        // visible but minimized window counts as false here.
        auto& shown = shell.app.state<window::Shown>();
        EXPECT_EQ(shown.visible, s.visible && !s.minimized) << "step " << i;
        EXPECT_EQ(shown.fullscreen, s.fullscreen) << "step " << i;
    }
}

TEST(WindowState, WindowEventsPublishIt) {
    test::Shell shell;
    window::show(shell.app);
    shell.take_events();
    // Minimizing, then focusing elsewhere.
    shell.main().minimized = true;
    window::handle_window_event(shell.app, shell.main(), {WindowEventKind::focus_out});
    EXPECT_EQ(shell.take_events(), Events{"visible=false"});
    shell.main().minimized = false;
    shell.main().fullscreen = true;
    window::handle_window_event(shell.app, shell.main(), {WindowEventKind::state_changed});
    EXPECT_EQ(shell.take_events(), (Events{"visible=true", "fullscreen=true"}));
    // Moved and destroyed events do not publish, so this change stays pending until the resized
    // event sends it.
    shell.main().fullscreen = false;
    window::handle_window_event(shell.app, shell.main(), {WindowEventKind::moved});
    window::handle_window_event(shell.app, shell.main(), {WindowEventKind::destroyed});
    EXPECT_EQ(shell.take_events(), Events{});
    window::handle_window_event(shell.app, shell.main(), {WindowEventKind::resized});
    EXPECT_EQ(shell.take_events(), Events{"fullscreen=false"});
}

TEST(Show, ShowsUnminimizesFocusesThenPublishes) {
    test::Shell shell;
    shell.main().minimized = true;
    window::on_second_instance(shell.app);
    EXPECT_EQ(shell.app.log, (Log{"show", "unminimize", "focus"}));
    // Visible means shown and not minimized, so publishing has to wait for the unminimize step.
    // Done earlier, it would still find the window minimized and send nothing.
    EXPECT_EQ(shell.take_events(), Events{"visible=true"});
    // Already visible, focused and not minimized: nothing to tell.
    window::show(shell.app);
    EXPECT_EQ(shell.take_events(), Events{});
}

TEST(Show, WithoutWindowDoesNothing) {
    // The second argument leaves out the main window, so the checks below read the app directly
    // and never call main().
    test::Shell shell({}, false);
    window::show(shell.app);
    window::hide_main(shell.app);
    window::emit_window_state(shell.app);
    EXPECT_TRUE(shell.app.log.empty());
    EXPECT_TRUE(shell.app.events.empty());
}

TEST(HideMain, SavesStateThenHides) {
    test::Shell shell;
    window::show(shell.app);
    shell.app.log.clear(), shell.take_events();
    window::hide_main(shell.app);
    EXPECT_EQ(shell.app.log, (Log{"save_state", "hide"}));
    EXPECT_EQ(shell.take_events(), Events{"visible=false"});
}

TEST(HideMain, FullScreenIsLeftFirstAndTheWindowHiddenLater) {
    test::Shell shell;
    shell.main().fullscreen = true;
    window::show(shell.app);
    shell.app.log.clear(), shell.take_events();

    auto start = std::chrono::steady_clock::now();
    window::hide_main(shell.app);
    // The state is saved while still in full screen.
    EXPECT_EQ(shell.app.log, (Log{"save_state", "unfullscreen"}));
    EXPECT_EQ(shell.take_events(), Events{});
    // Shown again meanwhile: the delayed hide still happens.
    window::show(shell.app);
    // The hide is delayed and runs on the main loop, so the loop has to be pumped here. Five
    // seconds is only the upper limit of the wait.
    ASSERT_TRUE(platform::run_main_until([&] { return !shell.main().visible; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // The state is saved once, before leaving full screen. The delayed hide does not save again.
    EXPECT_EQ(shell.app.log, (Log{"save_state", "unfullscreen", "show", "unminimize", "focus", "hide"}));
    // A single publish sends visible before fullscreen, so this reversed order shows two separate
    // ones: the first when the window is shown again, the second when it is finally hidden.
    EXPECT_EQ(shell.take_events(), (Events{"fullscreen=false", "visible=false"}));
}

TEST(CloseRequest, FirstExplainsThenHidesLaterOnesHideAtOnce) {
    for (auto [language, title, button] :
         {std::tuple{"en", "Velmor stays connected", "OK"}, {"ru", "Velmor остаётся на связи", "Понятно"}}) {
        // Builds settings such as {"language":"en"}, so tray_explained is absent and the first
        // close has to explain.
        test::Shell shell(std::string(R"({"language":")") + language + R"("})");
        window::show(shell.app);
        shell.app.log.clear(), shell.take_events();

        window::handle_window_event(shell.app, shell.main(), {WindowEventKind::close_requested});
        // Asserted rather than expected, because the next line indexes the list.
        ASSERT_EQ(shell.app.dialogs.size(), 1u);
        const auto& d = shell.app.dialogs[0].dialog;
        EXPECT_EQ(d.title, title);
        EXPECT_EQ(d.message, texts::of(*language_from(language))[30]);
        EXPECT_EQ(d.buttons, std::vector<std::string>{button});
        EXPECT_EQ(d.parent, "main");
        // Recorded before the dialog is answered; the window stays until then.
        EXPECT_TRUE(shell.stored().tray_explained);
        EXPECT_TRUE(shell.main().visible);
        EXPECT_TRUE(shell.app.log.empty());

        // A second close while the dialog is open hides at once.
        window::handle_window_event(shell.app, shell.main(), {WindowEventKind::close_requested});
        EXPECT_EQ(shell.app.log, (Log{"save_state", "hide"}));
        EXPECT_EQ(shell.take_events(), Events{"visible=false"});
        // Brought back so that the hide caused by the dialog's answer can be told apart from the
        // one just checked.
        window::show(shell.app);
        shell.app.log.clear(), shell.take_events();

        // Dismissed, whatever the answer: hidden.
        shell.app.dialogs[0].done(-1);
        EXPECT_EQ(shell.app.log, (Log{"save_state", "hide"}));
        EXPECT_EQ(shell.take_events(), Events{"visible=false"});
        // Still one dialog: the second close did not open another.
        EXPECT_EQ(shell.app.dialogs.size(), 1u);
    }
}

TEST(CloseRequest, ExplainedBeforeHidesWithoutDialog) {
    test::Shell shell(R"({"tray_explained":true})");
    window::show(shell.app);
    shell.app.log.clear();
    window::handle_window_event(shell.app, shell.main(), {WindowEventKind::close_requested});
    EXPECT_TRUE(shell.app.dialogs.empty());
    EXPECT_EQ(shell.app.log, (Log{"save_state", "hide"}));
}

TEST(Zoom, StepsSnapsStoresAppliesAndSends) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double stored;
        std::int32_t step;
        double expected;
    };
    // The expected levels are 0.8, 0.9, 1.0, 1.1, 1.25 and 1.5. Only the sign of the step counts,
    // so 5 moves one level, and 0 returns to 1.0. A value between levels goes to the neighbour in
    // that direction: 1.3 becomes 1.5 or 1.25. One very near a level counts as that level, so
    // 1.0995 steps up to 1.25. Above the range, 1.501 still counts as 1.5, while 1.502, 3.0 and
    // NaN step from 1.0. Below it, 0.1 stepped down gives 0.8.
    const std::vector<Case> cases = {
        {1.0, 1, 1.1},   {1.0, 5, 1.1},   {1.0, -7, 0.9},   {1.5, 1, 1.5},   {0.8, -1, 0.8},
        {0.8, 0, 1.0},   {1.5, 0, 1.0},   {3.0, 1, 1.1},    {3.0, -1, 0.9},  {1.0995, 1, 1.25},
        {1.3, 1, 1.5},   {1.3, -1, 1.25}, {1.1005, 1, 1.25}, {1.501, 1, 1.5}, {1.502, 1, 1.1},
        {0.1, -1, 0.8},  {nan, 1, 1.1},
    };
    for (const auto& c : cases) {
        test::Shell shell;
        shell.settings().set_zoom(c.stored);
        window::zoom(shell.app, c.step);
        auto what = ::testing::Message() << c.stored << " step " << c.step;
        // Compared exactly, so the result must be the level itself, without rounding error from
        // adding or subtracting.
        EXPECT_EQ(shell.stored().zoom, c.expected) << what;
        EXPECT_EQ(shell.main().zoom(), c.expected) << what;
        // Unlike window state, zoom is sent even when it does not change, as with 1.5 stepped up.
        ASSERT_EQ(shell.app.events.size(), 1u) << what;
        EXPECT_EQ(shell.app.events[0].payload, (nlohmann::json{{"kind", "zoom"}, {"value", c.expected}})) << what;
    }
}

TEST(Zoom, WithoutWindowStillStoresAndSends) {
    test::Shell shell({}, false);
    // With no window to apply it to, the new level must still reach the settings and the event.
    window::zoom(shell.app, -1);
    EXPECT_EQ(shell.stored().zoom, 0.9);
    EXPECT_EQ(shell.take_events(), Events{"zoom=0.9"});
}

}  // namespace
}  // namespace velmor
