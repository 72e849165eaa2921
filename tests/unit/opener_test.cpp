// The system's URL opener, with a recording handler registered in private XDG folders.
#include <cstdlib>

#include <gtest/gtest.h>

#include "commands.h"
#include "desktop.h"
#include "platform/opener.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

// Both tests share one temporary folder and one set of environment variables, while the fakes and
// the app are built anew for each test. A test therefore meets files left by an earlier one, but
// no managed services from it.
class Opener : public testing::Test {
protected:
    // The XDG folders are read once per process, so they are set before anything asks.
    static void SetUpTestSuite() {
        // Assigned before the loop below, because the variables and the files written later take
        // their paths from it.
        dir = new test::TempDir;
        // Each folder is named after its variable, so XDG_DATA_HOME becomes <dir>/XDG_DATA_HOME,
        // the same path the two files below are written under.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
            ::setenv(name, (dir->path() / name).c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        // The text is unescaped three times. C++ leaves "%%s\\n" in the file, the desktop entry
        // rules turn that into "%s\n" for the shell, and printf then ends the line. The word sh
        // after the script fills $0, so the URL put in place of %u arrives as $1.
        test::write_file(dir->path() / "XDG_DATA_HOME" / "applications" / "recorder.desktop",
                         "[Desktop Entry]\nType=Application\nName=Recorder\n"
                         "Exec=sh -c 'printf \"%%s\\\\n\" \"$1\" >> " + (dir->path() / "opened").string() +
                             "' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
        test::write_file(dir->path() / "XDG_CONFIG_HOME" / "mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                         "x-scheme-handler/mailto=recorder.desktop\n");
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override {
        auto services = fakes.services("/nonexistent");
        // Swaps in the real opener before the services are handed to the app, so the command under
        // test reaches the desktop entry above.
        services->opener = platform::default_opener();
        app.manage(services);
    }

    std::string opened() {
        auto path = dir->path() / "opened";
        // The handler's shell creates the file before it writes the line: wait for the line.
        std::string text;
        // Polls for up to 500 x 10 ms, about five seconds, since the handler runs in a process of
        // its own.
        for (int i = 0; i < 500; ++i, usleep(10000))
            if (std::filesystem::exists(path) && (text = test::read_file(path)).ends_with('\n')) break;
        // After a timeout this is whatever was last read, perhaps nothing, and the caller's
        // comparison then fails.
        return text;
    }

    static inline test::TempDir* dir = nullptr;
    test::FakeDesktop fakes;
    test::FakeApp app;
};

TEST_F(Opener, TheDefaultHandlerGetsTheWholeUrl) {
    auto c = test::page_call("open_external", {{"url", "HTTPS://example.com/a?b=1&c=%20#frag"}});
    ASSERT_TRUE(dispatch_command(app, c.invocation));
    EXPECT_EQ(c.responder->value, nullptr) << c.responder->rejection.value_or("");
    // The scheme comes back in lower case, while the query, the %20 and the fragment are
    // unchanged.
    EXPECT_EQ(opened(), "https://example.com/a?b=1&c=%20#frag\n");
}

TEST_F(Opener, WithoutAHandlerTheOpenersErrorIsTheAnswer) {
    // The folder is shared, so a file left by the other test would spoil the last check. Removing
    // a file that isn't there is no error.
    std::filesystem::remove(dir->path() / "opened");
    auto c = test::page_call("open_external", {{"url", "tel:+15551234"}});
    ASSERT_TRUE(dispatch_command(app, c.invocation));
    ASSERT_TRUE(c.responder->rejection);
    EXPECT_FALSE(c.responder->rejection->empty());
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "opened"));
}

}  // namespace
}  // namespace velmor
