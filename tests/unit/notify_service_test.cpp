// The notification commands against a real notification service on a private session bus (the
// test service of tests/e2e/lib/notification_server.py), and the programs started without one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "commands.h"
#include "links.h"
#include "notify.h"
#include "platform/main_loop.h"
#include "support/fake_app.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "window.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The source directory is a string macro joined to the literal at compile time, so the tests do
// not depend on the working directory.
const std::string kServer = VELMOR_SOURCE_DIR "/tests/e2e/lib/notification_server.py";

// Writes a script and sets its execute bits, without which a search of PATH would pass it over.
std::string executable(const std::filesystem::path& p, const std::string& script) {
    test::write_file(p, script);
    ::chmod(p.c_str(), 0755);
    return p.string();
}

// The children of this process that have ended and were never waited for.
int zombie_children() {
    // Tells whether started programs are reaped: a child that has ended stays in state Z until its
    // parent waits for it.
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = ::readdir(proc)) {
        // Entries that are not processes have no readable stat file, and a process may end between
        // the listing and the open. Both fail the read and are skipped.
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        // The cut was made two characters after the last parenthesis, so "12 (a) b) Z 7" leaves "Z
        // 7", which reads as state Z and parent 7.
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && state == 'Z') ++zombies;
    }
    ::closedir(proc);
    return zombies;
}

// Gives each test a private session bus and an app wired to the real notification centre and
// program starter. No service runs at first: a test starts one, lets the bus activate one, or goes
// without.
class NotifyService : public testing::Test {
protected:
    void SetUp() override {
        config::install_context(config::build_context());
        std::filesystem::create_directories(dir / "services");
        // The service directory is empty at this point, so no notification service can be
        // activated unless a test puts a file there.
        test::write_file(dir / "bus.conf",
                         "<busconfig><type>session</type><listen>unix:tmpdir=" + dir.path().string() +
                             "</listen><servicedir>" + (dir / "services").string() +
                             "</servicedir><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>");
        // With --nofork the daemon remains this object's child and ends with it. Its first output
        // line is the bus address, which must be in the environment before the notification centre
        // is created below.
        bus = std::make_unique<test::Child>(std::vector<std::string>{
            "dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--print-address=1"});
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->first_line().c_str(), 1);
        settings = std::make_shared<Settings>(Settings::load(dir / "settings.json"));
        // Fixes the language, because the expected "Open" label is translated.
        settings->set_language(Language::en);
        app.manage(settings);
        app.manage(std::make_shared<links::Arrivals>());
        app.manage(std::make_shared<window::Shown>());
        app.manage(std::make_shared<notify::Notifications>(platform::session_notification_center(),
                                                           platform::system_programs(), "app.velmor.desktop"));
        ASSERT_TRUE(app.build_window(config::WindowDescription{}, {}).ok());
        // Comes last, once the state and the window that a click needs are in place.
        notify::listen(app);
    }
    void TearDown() override {
        // The app lets go of its objects while the service and the bus still run; then those two
        // are stopped in the reverse order of their start.
        app.objects().release();
        service.reset();
        bus.reset();
    }

    void start_service(const std::string& caps) {
        service = std::make_unique<test::Child>(std::vector<std::string>{
            "/usr/bin/python3", kServer, "--record", (dir / "calls").string(), "--caps", caps});
        // Waits until the service reports that it is ready, so that no command can overtake its
        // start.
        ASSERT_EQ(service->first_line(), R"({"ready": true})");
    }

    // Sends a page command and serves the main loop until it is answered. After 20 seconds it
    // records a failure but still returns the responder, which then has no value.
    std::shared_ptr<test::FakeResponder> call(const std::string& name, Json args = Json::object()) {
        auto c = test::page_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(app, c.invocation));
        EXPECT_TRUE(platform::run_main_until([&] { return c.responder->answers > 0; }, 20s)) << name;
        return c.responder;
    }

    // The service's calls so far, each as [method, args...].
    std::vector<Json> calls() {
        std::vector<Json> out;
        std::ifstream in(dir / "calls");
        // The service writes one JSON object a line. Method and arguments are flattened into one
        // array, and a file not yet written gives an empty list.
        for (std::string line; std::getline(in, line);) {
            auto j = Json::parse(line);
            Json c = Json::array({j["method"]});
            for (auto& a : j["args"]) c.push_back(a);
            out.push_back(std::move(c));
        }
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<test::Child> bus, service;
    test::FakeApp app;
    std::shared_ptr<Settings> settings;
};

TEST_F(NotifyService, NotifyReplaceCloseAndServerInformationAsTheServiceRecordsThem) {
    start_service("body,body-markup,actions");
    // The body holds markup characters on purpose: the service below declares body-markup, so they
    // must arrive escaped.
    const Json note = {{"id", "n1"}, {"title", "Новое сообщение"}, {"body", "<b>Hi</b> & co"}, {"path", "/p"}};
    EXPECT_EQ(call("notify_show", {{"note", note}})->value, true);
    // Shown under the same id, so the second Notify must carry the number 1 which the service gave
    // to the first.
    EXPECT_EQ(call("notify_show", {{"note", {{"id", "n1"}, {"title", "again"}, {"silent", true}}}})->value, true);
    EXPECT_EQ(call("notify_dismiss", {{"id", "n1"}})->value, nullptr);
    EXPECT_EQ(call("notify_request")->value, "granted");
    // The close is not answered: the request after it was, so the close was recorded first.
    const std::vector<Json> expected = {
        {"GetCapabilities"},
        {"Notify", "Velmor", 0, "", "Новое сообщение", "&lt;b&gt;Hi&lt;/b&gt; &amp; co", {"default", "Open"},
         {{"desktop-entry", "app.velmor.desktop"}, {"sound-name", "message-new-instant"}}, -1},
        {"GetCapabilities"},
        {"Notify", "Velmor", 1, "", "again", "", {"default", "Open"},
         {{"desktop-entry", "app.velmor.desktop"}, {"suppress-sound", true}}, -1},
        {"CloseNotification", 1},
        {"GetServerInformation"},
    };
    EXPECT_EQ(calls(), expected);
}

TEST_F(NotifyService, AClickFromAnotherSenderIsIgnored) {
    start_service("body,actions");
    auto shown = call("notify_show", {{"note", {{"id", "n1"}, {"title", "T"}, {"path", "/p"}}}});
    EXPECT_EQ(shown->value, true) << shown->rejection.value_or("");
    // The same signal, number and action, but not from the service's name.
    test::Child forger({"gdbus", "emit", "--session", "--object-path", "/org/freedesktop/Notifications", "--signal",
                        "org.freedesktop.Notifications.ActionInvoked", "1", "default"});
    // The condition is never met, so this reads until the emitter's output ends or two seconds
    // pass, and the signal has been sent by then.
    forger.read_until([](const std::string&) { return false; }, 2s);
    // Serves the main loop for a fixed time, because a signal that is wrongly accepted would be
    // handled here. Without it the checks below would pass for lack of delivery.
    platform::run_main_until([] { return false; }, 500ms);
    EXPECT_TRUE(app.state<links::Arrivals>().take_opened().empty());
    EXPECT_FALSE(app.main()->visible);
}

TEST_F(NotifyService, AServiceTheBusCanStartCountsAsACentre) {
    // Nothing is started by the test itself; the file lets the bus launch the service when the
    // first message to that name arrives.
    test::write_file(dir / "services" / "org.freedesktop.Notifications.service",
                     "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/usr/bin/python3 " + kServer +
                         " --activated --record " + (dir / "calls").string() + "\n");
    EXPECT_EQ(call("notify_show", {{"note", {{"id", "n1"}, {"title", "T"}}}})->value, true);
    auto seen = calls();
    // A single show makes two calls, the question for capabilities and then the Notify.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1][0], "Notify");
}

TEST_F(NotifyService, WithoutAServiceTheStartedProgramsAreStubsInPath) {
    std::filesystem::create_directories(dir / "bin");
    const auto log = (dir / "started").string();
    // Each start appends its arguments, one per line, then an empty line.
    const std::string record = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + log +
                               "\necho >> " + log + "\n";
    // The stub stands in for the real program, as its directory comes first in the PATH built
    // below.
    executable(dir / "bin" / "notify-send", record);
    const std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(call("notify_permission")->value, "granted");
    // The title looks like an option and must still arrive as text after the "--". A hundred
    // starts also give unreaped children a chance to pile up.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(call("notify_show", {{"note", {{"id", std::to_string(i)}, {"title", "-n"}}}})->value, true);
    // The log does not exist until the first stub has run, so a missing file reads as empty.
    auto text = [&] { return std::filesystem::exists(log) ? test::read_file(log) : std::string(); };
    // Five lines a start.
    ASSERT_TRUE(platform::run_main_until([&] { return std::ranges::count(text(), '\n') >= 500; }, 20s));
    // Cuts out the first record: the search finds the newline pair that ends it, and the 2 keeps
    // that pair in the text.
    EXPECT_EQ(text().substr(0, text().find("\n\n") + 2),
              "--app-name=Velmor\n--hint=string:sound-name:message-new-instant\n--\n-n\n\n");
    EXPECT_EQ(zombie_children(), 0);

    // The settings: the first known program found in PATH.
    EXPECT_EQ(call("notify_settings")->rejection, "no notification settings are known for this desktop");
    // Clears the earlier records, so that the text compared below comes from the settings program
    // alone.
    std::filesystem::remove(log);
    executable(dir / "bin" / "gnome-control-center", record);
    EXPECT_EQ(call("notify_settings")->value, nullptr);
    // The command may be answered before the program has written anything, so the test waits for
    // the empty line that ends a record.
    ASSERT_TRUE(platform::run_main_until([&] { return text().ends_with("\n\n"); }, 10s));
    EXPECT_EQ(text(), "notifications\n\n");
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace velmor
