/*
 * Checks which deep links and opened paths end up in the two queues of links::Arrivals, and which
 * window and page events follow. The tests pass URLs or paths to the links functions with a
 * test::Shell, then drain the queues and compare the events and log that the shell recorded.
 * Arrivals has to be managed by the app before a link is delivered, because the results are read
 * from that shared state. Events carry null, so a link's own text is seen only by taking it from
 * its queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "links.h"
#include "platform/main_loop.h"
#include "support/shell.h"

namespace velmor {
namespace {

using Strings = std::vector<std::string>;

struct Arrived {
    Strings opened, links;
};

Arrived take(test::Shell& shell) {
    auto& arrivals = shell.app.state<links::Arrivals>();
    return {arrivals.take_opened(), arrivals.take_links()};
}

// The shell is a member, so it already exists when the constructor body registers Arrivals in it.
struct Links : testing::Test {
    Links() { shell.app.manage(std::make_shared<links::Arrivals>()); }
    test::Shell shell;
};

TEST(DeepLink, NotificationPathsOpenEverythingElseQueuesWhole) {
    struct Case {
        std::string url;
        Strings opened;
        // Empty when the path was opened instead; it also picks the event expected below.
        std::optional<std::string> link;  // the link as queued
    };
    // The first path parameter decides: path=/p before path=//q opens /p, while the reverse order
    // is refused. Values are form-decoded, so %2Fa+b%3Fq%3D1%23f becomes /a b?q=1#f, with the plus
    // as a space. A queued link is the parsed form rather than the raw text, hence a%20b in the
    // second invite row.
    const std::vector<Case> cases = {
        {"velmor://notification?path=%2Fprojects%2F5%2Finbox", {"/projects/5/inbox"}, {}},
        {"velmor://notification?path=/", {"/"}, {}},
        {"VELMOR://Notification?pa%74h=/x", {"/x"}, {}},
        {"velmor://notification?path=%2Fa+b%3Fq%3D1%23f", {"/a b?q=1#f"}, {}},
        {"velmor://notification?path=/a b&x", {"/a b"}, {}},
        {"velmor://notification?x=1&path=/p&path=//q", {"/p"}, {}},
        // Refused: the whole link goes to the page.
        {"velmor://notification?path=//evil", {}, "velmor://notification?path=//evil"},
        {"velmor://notification?path=%2F%2Fevil", {}, "velmor://notification?path=%2F%2Fevil"},
        {"velmor://notification?path=projects", {}, "velmor://notification?path=projects"},
        {"velmor://notification?path=", {}, "velmor://notification?path="},
        {"velmor://notification?path=//q&path=/p", {}, "velmor://notification?path=//q&path=/p"},
        {"velmor://notification", {}, "velmor://notification"},
        {"velmor://notification/?paths=/p", {}, "velmor://notification/?paths=/p"},
        {"velmor://invite/abc", {}, "velmor://invite/abc"},
        {"velmor://invite/a b?path=/p", {}, "velmor://invite/a%20b?path=/p"},
        {"velmor:notification?path=/p", {}, "velmor:notification?path=/p"},
    };
    for (const auto& c : cases) {
        test::Shell shell;
        shell.app.manage(std::make_shared<links::Arrivals>());
        links::handle_deep_link(shell.app, c.url);
        auto arrived = take(shell);
        EXPECT_EQ(arrived.opened, c.opened) << c.url;
        EXPECT_EQ(arrived.links, c.link ? Strings{*c.link} : Strings{}) << c.url;
        EXPECT_EQ(shell.take_events(), (Strings{"visible=true", c.link ? "links=null" : "opened=null"})) << c.url;
        EXPECT_TRUE(shell.main().visible) << c.url;
    }
}

TEST_F(Links, OtherSchemesAndNonURLsChangeNothing) {
    for (const char* url : {"https://example.com/?path=/p", "velmorx://notification?path=/p", "notification?path=/p",
                            "velmor://a b/", ""}) {
        links::handle_deep_link(shell.app, url);
        auto arrived = take(shell);
        EXPECT_TRUE(arrived.opened.empty() && arrived.links.empty()) << url;
        // An empty log means the window was not shown either.
        EXPECT_TRUE(shell.app.log.empty()) << url;
        EXPECT_TRUE(shell.take_events().empty()) << url;
    }
}

TEST_F(Links, AnEventWithOneBadURLIsDroppedWhole) {
    links::on_deep_link_event(shell.app, {"velmor://invite/1", "not a url", "velmor://notification?path=/p"});
    links::on_deep_link_event(shell.app, {"velmor://invite/1", "https://[::1/"});
    auto arrived = take(shell);
    EXPECT_TRUE(arrived.opened.empty() && arrived.links.empty());
    EXPECT_TRUE(shell.app.log.empty());

    // Good ones go in order, and one take answers them together.
    links::on_deep_link_event(shell.app, {"velmor://invite/1", "https://x/", "velmor://invite/2"});
    EXPECT_EQ(shell.take_events(), (Strings{"visible=true", "links=null", "links=null"}));
    auto& arrivals = shell.app.state<links::Arrivals>();
    EXPECT_EQ(arrivals.take_links(), (Strings{"velmor://invite/1", "velmor://invite/2"}));
    EXPECT_EQ(arrivals.take_links(), Strings{});
}

TEST_F(Links, OpenedHoldsPagePathsOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/"}, {"x", "/"}, {"//h", "/"}, {"https://evil/", "/"}, {"/", "/"}, {"/a?b#c", "/a?b#c"},
        // Passes here; the page's own safe-path rule refuses what a URL parser reads as "//evil".
        {"/\t/evil", "/\t/evil"},
    };
    for (const auto& [path, queued] : cases) {
        links::deliver_opened(shell.app, path);
        // Taking inside the loop empties the queue, so each row sees only its own path.
        EXPECT_EQ(shell.app.state<links::Arrivals>().take_opened(), Strings{queued}) << path;
    }
}

TEST_F(Links, DeliveredOffTheMainThreadShowsTheWindowOnIt) {
    // The lambda holds shell by reference. Joining before the checks means delivery has returned
    // while the main loop has not yet run.
    std::thread other([&] { links::deliver_opened(shell.app, "/projects/5/inbox"); });
    other.join();
    // Queued at once; the window and the event wait for the main loop.
    EXPECT_EQ(shell.app.state<links::Arrivals>().take_opened(), Strings{"/projects/5/inbox"});
    EXPECT_TRUE(shell.app.log.empty());
    EXPECT_TRUE(shell.app.events.empty());
    // Runs the main loop until the waiting work has emitted an event, for at most five seconds.
    ASSERT_TRUE(platform::run_main_until([&] { return !shell.app.events.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(shell.app.log, (Strings{"show", "unminimize", "focus"}));
    EXPECT_EQ(shell.take_events(), (Strings{"visible=true", "opened=null"}));
}

}  // namespace
}  // namespace velmor
