/*
 * Follows the start of the application on a fake one: the reading of the launch arguments, the
 * setup hook, and the ways a start ends in a fatal message. The fixture installs the built context
 * and the run state that the hook expects to find, then each test changes the arguments, the
 * settings file or an injected error before calling the hook. What the hook did is read from the
 * fake's log and from the managed state. The fatal cases run as death tests, so the process that
 * ends is a child.
 */
#include <gtest/gtest.h>

#include "app.h"
#include "links.h"
#include "menu.h"
#include "net.h"
#include "settings.h"
#include "support/fake_app.h"
#include "support/main_thread.h"
#include "support/temp_dir.h"
#include "window.h"

namespace velmor {
namespace {

TEST(LaunchedHidden, Arguments) {
    // The flag may stand at any place, the first included, but must match exactly: other case, a
    // value, a leading space or a single dash do not count.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"velmor"}, false},
        {{"velmor", "--hidden"}, true},
        {{"--hidden"}, true},
        {{"velmor", "velmor://x", "--hidden"}, true},
        {{"velmor", "--Hidden"}, false},
        {{"velmor", "--hidden=1"}, false},
        {{"velmor", " --hidden"}, false},
        {{"velmor", "-hidden"}, false},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(launched_hidden(args), expected) << args.back();
}

class Setup : public testing::Test {
protected:
    void SetUp() override {
        // Comes before the hook runs, since the hook takes the window description from the
        // installed context.
        config::install_context(config::build_context());
        app.data = dir.path();
        manage_run_state(app);
    }
    // Static and given the application, so that a test can prepare a second one in the same way.
    static void manage_run_state(test::FakeApp& a) {
        a.manage(std::make_shared<links::Arrivals>());
        a.manage(std::make_shared<menu::TrayMenu>());
        a.manage(std::make_shared<window::Shown>());
    }
    test::MainThread main_thread;
    test::TempDir dir;
    test::FakeApp app;
};

TEST_F(Setup, ShowsWindowAfterApplyingStoredZoom) {
    test::write_file(dir / "settings.json", R"({"zoom":1.25})");
    ASSERT_TRUE(setup_app(app).ok());
    // The order matters as much as the entries: the stored zoom is applied before the window is
    // shown.
    EXPECT_EQ(app.log, (std::vector<std::string>{"build_window main", "zoom 1.250000", "show", "unminimize", "focus"}));
    EXPECT_EQ(app.state<Settings>().zoom(), 1.25);
    EXPECT_NE(app.try_state<net::Net>(), nullptr);
    EXPECT_EQ(app_handle(), &app);
}

TEST_F(Setup, HiddenLaunchBuildsButDoesNotShow) {
    app.argv = {"velmor", "--hidden"};
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(app.log, (std::vector<std::string>{"build_window main", "zoom 1.000000"}));
    // The first reopen shows the hidden window. The second finds it visible and must do nothing,
    // which the cleared log proves.
    handle_run_event(app, platform::RunEvent::reopen);
    EXPECT_TRUE(app.main()->visible);
    app.log.clear();
    handle_run_event(app, platform::RunEvent::reopen);
    EXPECT_TRUE(app.log.empty());
}

TEST_F(Setup, LaunchLinksGoToTheLinkHandlerInsteadOfShowing) {
    app.argv = {"velmor", "--hidden", "velmor://a"};
    app.links = {"velmor://a", "velmor://b"};
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(app.state<links::Arrivals>().take_links(), app.links);
}

TEST_F(Setup, BadSettingsFileStillStarts) {
    // The byte 0xff occurs in no valid UTF-8 text, so this cannot be parsed, and the zoom falls
    // back to 1.0.
    test::write_file(dir / "settings.json", std::string(1000, '\xff'));
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(app.state<Settings>().zoom(), 1.0);
}

TEST_F(Setup, StepErrorsEndTheHook) {
    app.data_dir_error = "no data folder";
    auto r = setup_app(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no data folder");

    // A second application without the data folder error gets past that step and fails at the
    // window instead.
    test::FakeApp other;
    manage_run_state(other);
    other.data = dir.path();
    other.window_error = "cannot build";
    EXPECT_EQ(setup_app(other).error(), "cannot build");
}

using SetupDeath = Setup;

TEST_F(SetupDeath, NoWindowDescriptionIsFatal) {
    // The changed context replaces the one installed by SetUp.
    auto ctx = config::build_context();
    ctx.windows.clear();
    config::install_context(ctx);
    EXPECT_DEATH((void)setup_app(app), "^the main window is configured\n");
}

TEST_F(SetupDeath, SetupErrorIsFatal) {
    app.data_dir_error = "no data folder";
    EXPECT_DEATH(setup_or_die(app), "^Failed to setup app: no data folder\n");
}

TEST(StartDeath, ApplicationThatCannotBeBuilt) {
    auto ctx = config::build_context();
    // Making the builder succeeds; the spaces in the identifier are refused only when the
    // application is built from the context.
    ctx.identifier = "not an identifier";
    char arg0[] = "velmor";
    char* argv[] = {arg0, nullptr};
    Managed objects;
    auto builder = platform::make_builder(1, argv, objects);
    EXPECT_DEATH(build_or_die(*builder, ctx), "^the desktop app failed to start: invalid application identifier");
}

TEST(StartDeath, ContextThreadThatCannotStart) {
    // A size of 1 is far below what a thread's stack may have, so the system answers "Invalid
    // argument". The message names 8MiB all the same.
    EXPECT_DEATH(build_context_on_thread(1), "^unable to create thread with 8MiB stack: Invalid argument\n");
}

TEST(Start, ContextThreadBuildsTheContext) {
    auto ctx = build_context_on_thread();
    EXPECT_EQ(ctx.version.to_string(), "0.1.0");
}

}  // namespace
}  // namespace velmor
