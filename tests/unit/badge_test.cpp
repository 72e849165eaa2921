// The dock badge as docks see it: launcher-entry signals on a private session bus.
#include <regex>

#include <gtest/gtest.h>

#include "commands.h"
#include "desktop.h"
#include "platform/badge.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

// One signal as a dock would read it; the defaulted comparison lets whole lists be compared at
// once.
struct Update {
    std::string uri;
    std::int64_t count;
    bool visible;
    bool operator==(const Update&) const = default;
};

// The launcher-entry updates in dbus-monitor's output.
std::vector<Update> updates_in(const std::string& output) {
    // Static, because the test parses the whole output again after each new piece and the pattern
    // need be compiled only once. It asks for `count` before `count-visible` and for the closing
    // bracket, so a signal that is still half printed does not match until the rest has arrived.
    static const std::regex update(
        R"re(interface=com\.canonical\.Unity\.LauncherEntry; member=Update\n\s*string "([^"]*)"\s*array \[\s*)re"
        R"re(dict entry\(\s*string "count"\s*variant\s*int64 (-?\d+)\s*\)\s*)re"
        R"re(dict entry\(\s*string "count-visible"\s*variant\s*boolean (true|false)\s*\)\s*\])re");
    std::vector<Update> out;
    for (std::sregex_iterator it(output.begin(), output.end(), update), end; it != end; ++it)
        out.push_back({(*it)[1], std::stoll((*it)[2]), (*it)[3] == "true"});
    return out;
}

TEST(Badge, LauncherEntrySignalsOnTheSessionBus) {
    // Built first: it exports the bus address that the badge uses to connect, and it is destroyed
    // last, after the monitor and the application.
    test::PrivateBus bus;
    test::Child monitor({"dbus-monitor", "--address", bus.address(),
                         "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
    // The monitor is listening once it reports its own name.
    monitor.read_until([](const std::string& s) { return s.find("NameAcquired") != std::string::npos; });

    test::FakeApp app;
    test::FakeDesktop fakes;
    auto services = fakes.services("/nonexistent");
    // Puts the real badge in place of the fake one, while the other services stay fakes.
    services->badge = platform::launcher_badge("app.velmor.desktop.desktop");
    app.manage(services);
    ASSERT_TRUE(app.build_window(config::WindowDescription{}, {}).ok());

    for (std::int64_t count : {0, -5, 120}) {
        auto c = test::page_call("set_badge", {{"count", count}});
        ASSERT_TRUE(dispatch_command(app, c.invocation));
        EXPECT_EQ(c.responder->value, nullptr) << c.responder->rejection.value_or("");
    }
    const std::string uri = "application://app.velmor.desktop.desktop";
    // Zero and negative counts are both sent as 0 and hidden: -5 gives 0 and false. 120 is sent
    // whole and visible, with no upper limit applied.
    const std::vector<Update> expected = {{uri, 0, false}, {uri, 0, false}, {uri, 120, true}};
    // If the three signals do not come within the default ten seconds, the output so far is
    // returned and the comparison below fails with it printed.
    auto output = monitor.read_until([](const std::string& s) { return updates_in(s).size() >= 3; });
    EXPECT_EQ(updates_in(output), expected) << output;
}

TEST(Badge, WithoutASessionBusTheErrorIsTheAnswer) {
    test::TempDir dir;
    // Nothing listens at this path in a fresh folder, so the connection cannot be made.
    std::string address = "unix:path=" + (dir / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto badge = platform::launcher_badge("app.velmor.desktop.desktop");
    auto r = badge->set(3);
    // The failure must come back as a result with a text, not as an exception or a silent success.
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace velmor
