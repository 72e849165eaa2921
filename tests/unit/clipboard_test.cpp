// The clipboard on a private X display, against another X client (xclip).
#include <gtest/gtest.h>

#include "commands.h"
#include "desktop.h"
#include "platform/clipboard.h"
#include "platform/main_loop.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"
#include "support/processes.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;

const std::string text = "Привет, мир — ✓ 日本語 \"quoted\"\nsecond line";

class Clipboard : public testing::Test {
protected:
    // One display for the process: GTK opens it once and must close it before the server ends.
    static void SetUpTestSuite() {
        display = new test::PrivateDisplay;
        ASSERT_TRUE(platform::open_display().ok());
    }
    static void TearDownTestSuite() {
        platform::close_display();
        delete display;
    }

    void SetUp() override {
        auto services = fakes.services("/nonexistent");
        services->clipboard = platform::display_clipboard();
        app.manage(services);
    }

    // A sync command whose answer comes from the clipboard's callback on the GTK loop.
    std::shared_ptr<test::FakeResponder> call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto c = test::page_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(app, c.invocation));
        EXPECT_TRUE(platform::run_main_until([&] { return c.responder->answers > 0; }, 10s)) << name;
        return c.responder;
    }

    static inline test::PrivateDisplay* display = nullptr;
    test::FakeDesktop fakes;
    test::FakeApp app;
};

TEST_F(Clipboard, RoundTripWithNonAsciiText) {
    EXPECT_EQ(call("clipboard_write", {{"text", text}})->value, nullptr);
    EXPECT_EQ(call("clipboard_read")->value, text);

    // Another client reads what we hold; the GTK loop serves the request meanwhile.
    test::Child reader({"xclip", "-selection", "clipboard", "-o"});
    std::string seen;
    platform::run_main_until(
        [&] {
            seen = reader.read_until([](const std::string& s) { return s.size() >= text.size(); }, 10ms);
            return seen.size() >= text.size();
        },
        10s);
    EXPECT_EQ(seen, text);
}

TEST_F(Clipboard, ReadsWhatAnotherClientHolds) {
    test::Child writer({"sh", "-c", "printf %s \"$1\" | xclip -selection clipboard -i -quiet", "sh", text});
    std::shared_ptr<test::FakeResponder> r;
    // xclip takes the selection a moment after it starts.
    platform::run_main_until(
        [&] {
            r = call("clipboard_read");
            return r->value == text;
        },
        10s);
    EXPECT_EQ(r->value, text);
}

TEST_F(Clipboard, NoTextIsAnError) {
    // The clipboard holds only an image.
    test::Child writer({"sh", "-c", "printf x | xclip -selection clipboard -t image/png -i -quiet"});
    std::shared_ptr<test::FakeResponder> r;
    platform::run_main_until(
        [&] {
            r = call("clipboard_read");
            return r->rejection.has_value();
        },
        10s);
    EXPECT_EQ(r->rejection, "the clipboard holds no text");
}

}  // namespace
}  // namespace velmor
