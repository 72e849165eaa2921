// The main webview's rules: navigation, new windows, download names and permissions.
#include <gtest/gtest.h>

#include <filesystem>

#include "links.h"
#include "navigation.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"
#include "support/main_thread.h"
#include "support/temp_dir.h"
#include "window.h"

namespace velmor::window {
namespace {

namespace fs = std::filesystem;

class Rules : public testing::Test {
protected:
    // The hooks are made last, once the services, the queues, the Shown state and the main window
    // are in place.
    Rules() {
        app.manage(fakes.services("/nonexistent"));
        app.manage(std::make_shared<links::Arrivals>());
        app.manage(std::make_shared<Shown>());
        (void)app.build_window(config::WindowDescription{.label = "main"}, {});
        hooks = main_window_hooks(app);
    }

    // Members are built in this order and destroyed in reverse, so this one is there before the
    // app and outlasts it.
    test::MainThread main_thread;  // the webview's hooks run on the main thread
    test::FakeDesktop fakes;
    test::FakeApp app;
    platform::WindowHooks hooks;
};

TEST_F(Rules, Navigation) {
    struct Case {
        std::string url;
        bool allowed;
        std::vector<std::string> opened;  // handed to the system
        std::vector<std::string> links;   // handed to the deep-link handler
    };
    // Allowed pages stay in the webview; a refused one is handed to the system, handed to the
    // deep-link handler, or dropped. Web addresses leave even when the host is localhost, since
    // only the app scheme marks the app's own pages. The data, file and ftp rows are dropped:
    // refused, with both lists empty.
    const Case cases[] = {
        {"app://localhost/projects/7", true, {}, {}},
        {"https://example.com/a", false, {"https://example.com/a"}, {}},
        {"https://localhost:47443/", false, {"https://localhost:47443/"}, {}},
        {"http://localhost/", false, {"http://localhost/"}, {}},
        {"data:text/html,<p>x</p>", false, {}, {}},
        {"file:///etc/passwd", false, {}, {}},
        {"blob:app://localhost/0b0c", true, {}, {}},
        {"about:blank", true, {}, {}},
        {"about:srcdoc", true, {}, {}},
        {"velmor://projects/7", false, {}, {"velmor://projects/7"}},
        {"mailto:a@example.com", false, {"mailto:a@example.com"}, {}},
        {"ftp://example.com/f", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The rows share one opener, so its list is cleared by hand; take_links empties its own
        // queue.
        fakes.opener->opened.clear();
        EXPECT_EQ(hooks.allow_navigation(c.url), c.allowed);
        EXPECT_EQ(fakes.opener->opened, c.opened);
        EXPECT_EQ(app.state<links::Arrivals>().take_links(), c.links);
    }
}

TEST_F(Rules, NewWindowsNeverOpen) {
    hooks.open_new_window("https://example.com/x");
    hooks.open_new_window("data:text/html,x");
    EXPECT_EQ(fakes.opener->opened, std::vector<std::string>{"https://example.com/x"});
    EXPECT_TRUE(app.state<links::Arrivals>().take_opened().empty());
    EXPECT_TRUE(app.events.empty());

    // Hidden first, so the check after the two calls proves that the window was shown again.
    app.main()->visible = false;
    // The scheme and host are cut off and the path, query and fragment kept. With no path at all,
    // as in the next call, "/" is queued.
    hooks.open_new_window("app://localhost/projects/7/inbox?a=1#x");
    hooks.open_new_window("app://localhost");
    EXPECT_EQ(app.state<links::Arrivals>().take_opened(),
              (std::vector<std::string>{"/projects/7/inbox?a=1#x", "/"}));
    EXPECT_TRUE(app.main()->visible);
    // Has to stop the test on failure, because back() on an empty container is undefined.
    ASSERT_FALSE(app.events.empty());
    EXPECT_EQ(app.events.back().payload, (nlohmann::json{{"kind", "opened"}, {"value", nullptr}}));
}

TEST(DownloadNames, FirstFreeName) {
    struct Case {
        const char* suggested;
        std::vector<const char*> present;
        const char* expected;
    };
    // The number goes before the last dot, so archive.tar.gz becomes archive.tar (1).gz. A leading
    // dot does not start an extension, so .profile gets its number at the end. Directories are cut
    // off, an empty name and the dot names fall back to file, and a byte that is not valid UTF-8
    // becomes U+FFFD.
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
        {"", {}, "file"},
        {"", {"file"}, "file (1)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {".profile", {".profile"}, ".profile (1)"},
        {"name.", {"name."}, "name (1)."},
        {"..", {}, "file"},
        {".", {}, "file"},
        {"sub/dir/report.pdf", {}, "report.pdf"},
        {"bad\xff.txt", {}, "bad\uFFFD.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        test::TempDir dir;
        for (const char* name : c.present) test::write_file(dir / name, "");
        EXPECT_EQ(free_download_path(dir.path(), c.suggested, [](const fs::path& p) { return fs::exists(p); }),
                  dir / c.expected);
    }
}

TEST(DownloadNames, LinksAndRunningDownloadsAreTaken) {
    test::TempDir dir;
    test::FakeApp app;
    app.downloads = dir.path();
    auto hooks = main_window_hooks(app);
    // The hook rewrites its path argument in place, so the suggestion is taken by value and the
    // changed copy returned.
    auto choose = [&](fs::path suggested) {
        EXPECT_TRUE(hooks.choose_download_path(platform::DownloadEvent::requested, suggested));
        return suggested;
    };
    // A link to a missing target: fs::exists follows it and would report false, yet the name must
    // count as taken.
    fs::create_symlink(dir / "nowhere", dir / "report.pdf");
    auto first = choose("report.pdf");
    // No file has been written for the first download yet, so only the hooks' own record of
    // running downloads can keep its name from being given out twice.
    auto second = choose("report.pdf");
    EXPECT_EQ(first, dir / "report (1).pdf");
    EXPECT_EQ(second, dir / "report (2).pdf");
    // The first one ended without leaving a file: its name is free again.
    EXPECT_TRUE(hooks.choose_download_path(platform::DownloadEvent::finished, first));
    // The link still holds report.pdf and the second download report (2).pdf, so report (1).pdf is
    // the first free name.
    EXPECT_EQ(choose("report.pdf"), dir / "report (1).pdf");
}

TEST(Permissions, OnlyTheMicrophoneAndTheClipboard) {
    using Kind = platform::PermissionRequest::Kind;
    struct Case {
        const char* name;
        platform::PermissionRequest request;
        bool allowed;
    };
    // The two flags of a user_media request are microphone, then camera. A request for both is
    // refused whole, not cut down to the microphone.
    const Case cases[] = {
        {"microphone", {Kind::user_media, true, false}, true},
        {"camera", {Kind::user_media, false, true}, false},
        {"both", {Kind::user_media, true, true}, false},
        {"clipboard", {Kind::clipboard}, true},
        {"geolocation", {Kind::other}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(on_permission_request(c.request), c.allowed) << c.name;
}

}  // namespace
}  // namespace velmor::window
