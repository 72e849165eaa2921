// The notification commands and the service's click reports against a fake notification service
// and fake program starts.
#include <gtest/gtest.h>

#include "commands.h"
#include "links.h"
#include "notify.h"
#include "platform/main_loop.h"
#include "support/fake_app.h"
#include "support/fake_notifications.h"
#include "support/main_thread.h"
#include "support/temp_dir.h"
#include "window.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Wires the commands to a fake centre and fake programs that record what they are asked and can be
// told to fail, hold or drop an answer. Commands go in as the page would send them, and the tests
// compare the answers and the records.
class Notify : public testing::Test {
protected:
    void SetUp() override {
        config::install_context(config::build_context());
        settings = std::make_shared<Settings>(Settings::load(dir / "settings.json"));
        // Fixes the action label to "Open"; a test that wants another language sets it itself.
        settings->set_language(Language::en);
        app.manage(settings);
        app.manage(std::make_shared<links::Arrivals>());
        app.manage(std::make_shared<window::Shown>());
        app.manage(std::make_shared<notify::Notifications>(centre, programs, "app.velmor.desktop"));
        ASSERT_TRUE(app.build_window(config::WindowDescription{}, {}).ok());
        notify::listen(app);
    }

    // Runs a command to its answer, serving the main loop meanwhile.
    std::shared_ptr<test::FakeResponder> call(const std::string& name, Json args = Json::object()) {
        // Start and wait in one step. On a timeout the responder is returned all the same, without
        // an answer.
        auto c = start(name, std::move(args));
        EXPECT_TRUE(platform::run_main_until([&] { return c->answers > 0; }, 10s)) << name;
        return c;
    }
    // Dispatches without waiting, for a test that has to act while the answer is still
    // outstanding.
    std::shared_ptr<test::FakeResponder> start(const std::string& name, Json args = Json::object()) {
        auto c = test::page_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(app, c.invocation));
        return c.responder;
    }
    std::shared_ptr<test::FakeResponder> show(Json note) { return call("notify_show", {{"note", std::move(note)}}); }
    // What the page pulls after a click, and whether the window was shown for it.
    std::vector<std::string> opened() { return app.state<links::Arrivals>().take_opened(); }

    test::TempDir dir;
    test::MainThread main_thread;  // clicks are handed on from the main loop
    test::FakeApp app;
    std::shared_ptr<Settings> settings;
    // Shared with the notifications object made in SetUp, so a change a test makes to the fakes
    // later still reaches the commands.
    std::shared_ptr<test::FakeCentre> centre = std::make_shared<test::FakeCentre>();
    std::shared_ptr<test::FakePrograms> programs = std::make_shared<test::FakePrograms>();
};

TEST(NoteReader, FormsAndErrors) {
    struct Case {
        Json value;
        // Empty when the reader is expected to fail; the error text is then what gets compared.
        std::optional<notify::Note> note;
        std::string error;
    };
    using N = notify::Note;
    // A note is read from an object or from an array in field order. In an object, null and a
    // missing key both leave body and path empty, unknown keys are ignored and names are
    // case-sensitive. In an array just the last element, silent, may be left out, so four or five
    // elements are accepted while three and six are refused.
    const std::vector<Case> cases = {
        {{{"id", "n1"}, {"title", "T"}, {"body", "B"}, {"path", "/p"}, {"silent", true}}, N{"n1", "T", "B", "/p", true}},
        {{{"id", "n1"}, {"title", "T"}, {"body", nullptr}, {"path", nullptr}}, N{"n1", "T", {}, {}, false}},
        {{{"id", "n1"}, {"title", "T"}, {"extra", {1, 2}}, {"Body", "ignored"}}, N{"n1", "T", {}, {}, false}},
        {Json::array({"n1", "T", nullptr, "/p"}), N{"n1", "T", {}, "/p", false}},
        {Json::array({"n1", "T", "B", nullptr, true}), N{"n1", "T", "B", {}, true}},
        {Json::array({"n1", "T", "B", "/p", false, 1}), {}, "invalid length 6, expected fewer elements in array"},
        {Json::array({"n1", "T", "B"}), {}, "invalid length 3, expected struct Note with 5 elements"},
        {{{"id", 5}, {"title", "T"}}, {}, "invalid type: integer `5`, expected a string"},
        {{{"id", "n1"}, {"body", "B"}}, {}, "missing field `title`"},
        {{{"id", "n1"}, {"title", "T"}, {"silent", "yes"}}, {}, "invalid type: string \"yes\", expected a boolean"},
        {"n1", {}, "invalid type: string \"n1\", expected struct Note"},
    };
    for (const auto& c : cases) {
        auto r = N::from_json(c.value);
        if (c.note) {
            ASSERT_TRUE(r.ok()) << c.value << ": " << r.error();
            // Fields are compared one by one, and the input is printed with each, so a failure
            // names both the case and the field.
            EXPECT_EQ(r->id, c.note->id) << c.value;
            EXPECT_EQ(r->title, c.note->title) << c.value;
            EXPECT_EQ(r->body, c.note->body) << c.value;
            EXPECT_EQ(r->path, c.note->path) << c.value;
            EXPECT_EQ(r->silent, c.note->silent) << c.value;
        } else {
            ASSERT_FALSE(r.ok()) << c.value;
            EXPECT_EQ(r.error(), c.error) << c.value;
        }
    }
}

TEST_F(Notify, AnUnreadableNoteIsRejectedWithTheReadersText) {
    auto r = show({{"id", 5}, {"title", "T"}});
    EXPECT_EQ(r->rejection, "invalid args `note` for command `notify_show`: invalid type: integer `5`, expected a string");
    // Reading comes before any contact with the service, so a bad note leaves no trace there.
    EXPECT_TRUE(centre->calls.empty());
}

TEST_F(Notify, DoNotDisturbAnswersFalseAndCallsNothing) {
    settings->set_do_not_disturb(true);
    // Run with and without a service, because the setting must stop both ways out: the call to the
    // centre and the start of a program.
    for (bool present : {true, false}) {
        centre->present = present;
        for (const Json& note : {Json{{"id", "a"}, {"title", "T"}},
                                 Json{{"id", "b"}, {"title", "T"}, {"body", "<b>"}, {"path", "/p"}, {"silent", true}}}) {
            auto r = show(note);
            // Being silenced is an ordinary answer of false, not a rejection, so the page can tell
            // it from a failure.
            EXPECT_EQ(r->value, false) << r->rejection.value_or("");
        }
    }
    EXPECT_TRUE(centre->calls.empty());
    EXPECT_TRUE(programs->started.empty());
}

TEST_F(Notify, PostedFieldsAndMarkupOnlyWhenTheServiceReadsIt) {
    // The fake's starting capabilities do not include markup, so this body must be posted exactly
    // as written.
    auto r = show({{"id", "n1"}, {"title", "New message"}, {"body", "<b>Hi</b> & co"}, {"path", "/projects/5/inbox"}});
    EXPECT_EQ(r->value, true) << r->rejection.value_or("");
    // Changed between two shows to prove that capabilities are asked for again and not remembered
    // from the first.
    centre->caps = {"body", "body-markup", "actions"};
    settings->set_language(Language::ru);
    show({{"id", "n2"}, {"title", "T"}, {"body", "<b>Hi</b> & co"}, {"silent", true}});
    show({{"id", "n3"}, {"title", "T"}});

    // Fatal, because the lines below index into the list.
    ASSERT_EQ(centre->posted.size(), 3u);
    const auto& plain = centre->posted[0];
    EXPECT_EQ(plain.app_name, "Velmor");
    // Zero asks the service for a new notification; another number would replace an existing one.
    EXPECT_EQ(plain.replaces_id, 0u);
    EXPECT_EQ(plain.summary, "New message");
    EXPECT_EQ(plain.body, "<b>Hi</b> & co");
    EXPECT_EQ(plain.actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(plain.desktop_entry, "app.velmor.desktop");
    EXPECT_FALSE(plain.silent);
    EXPECT_EQ(plain.sound_name, "message-new-instant");
    // In the notification protocol, -1 leaves the time on screen to the service.
    EXPECT_EQ(plain.expire_timeout, -1);

    const auto& marked = centre->posted[1];
    EXPECT_EQ(marked.body, "&lt;b&gt;Hi&lt;/b&gt; &amp; co");
    EXPECT_EQ(marked.actions, (std::vector<std::string>{"default", "Открыть"}));
    EXPECT_TRUE(marked.silent);
    // A note without a body is posted with an empty one.
    EXPECT_EQ(centre->posted[2].body, "");
}

TEST_F(Notify, TheSameIdReplacesAndNulIsDropped) {
    // The lengths are given because a string built from a plain literal would stop at the first
    // zero byte. The zeros are removed and the rest is kept, so the five bytes of the body become
    // "xyz".
    show({{"id", "n1"}, {"title", std::string("a\0b", 3)}, {"body", std::string("x\0y\0z", 5)}});
    show({{"id", "n1"}, {"title", "again"}});
    show({{"id", "n2"}, {"title", "other"}});
    ASSERT_EQ(centre->posted.size(), 3u);
    EXPECT_EQ(centre->posted[0].summary, "ab");
    EXPECT_EQ(centre->posted[0].body, "xyz");
    EXPECT_EQ(centre->posted[0].replaces_id, 0u);
    // The fake gives out numbers from 7 on, so 7 is the number of the first show. The third note
    // has another id and so starts from 0 again.
    EXPECT_EQ(centre->posted[1].replaces_id, 7u);
    EXPECT_EQ(centre->posted[2].replaces_id, 0u);
}

TEST_F(Notify, ServiceErrorsAndCallsWithoutAnAnswer) {
    centre->failure = "Too many notifications";
    EXPECT_EQ(show({{"id", "n1"}, {"title", "T"}})->rejection, "Too many notifications");
    centre->failure.reset();
    // The fake now lets go of the reply without calling it. The page must still get an answer, or
    // its call would wait for ever.
    centre->drop = true;
    EXPECT_EQ(show({{"id", "n1"}, {"title", "T"}})->rejection, "channel closed");
}

TEST_F(Notify, WithoutAServiceNotifySendIsStartedWithAnArgumentVector) {
    centre->present = false;
    // The title looks like an option and the body like shell code. Both have to arrive as single,
    // unchanged arguments after "--", which holds because no shell takes part in the start.
    auto r = show({{"id", "n1"}, {"title", "--help"}, {"body", "say \"hi\" $(touch /tmp/x) `id`"}, {"silent", true}});
    EXPECT_EQ(r->value, true) << r->rejection.value_or("");
    // A note without a body adds no final argument, so this start ends with the title.
    show({{"id", "n2"}, {"title", "T"}, {"path", "/p"}});
    const std::vector<std::vector<std::string>> expected = {
        {"notify-send", "--app-name=Velmor", "--hint=string:sound-name:message-new-instant", "--", "--help",
         "say \"hi\" $(touch /tmp/x) `id`"},
        {"notify-send", "--app-name=Velmor", "--hint=string:sound-name:message-new-instant", "--", "T"},
    };
    EXPECT_EQ(programs->started, expected);
    EXPECT_TRUE(centre->calls.empty());

    programs->failure = "Failed to execute child process “notify-send” (No such file or directory)";
    // The text of a failed start reaches the page unchanged.
    EXPECT_EQ(show({{"id", "n3"}, {"title", "T"}})->rejection, *programs->failure);
}

TEST_F(Notify, DismissClosesKnownNumbersAndWaitsForAPendingOne) {
    // Dismissing an unknown id succeeds and does nothing, so the page need not keep track of what
    // is still on screen.
    EXPECT_EQ(call("notify_dismiss", {{"id", "never"}})->value, nullptr);
    EXPECT_TRUE(centre->closed.empty());

    show({{"id", "n1"}, {"title", "T"}});
    call("notify_dismiss", {{"id", "n1"}});
    EXPECT_EQ(centre->closed, std::vector<std::uint32_t>{7});

    // The dismiss arrives while the show still waits for its number.
    centre->hold = true;
    // Started without waiting, since the held answer would let a waiting call run into its
    // timeout.
    auto pending = start("notify_show", {{"note", {{"id", "n2"}, {"title", "T"}}}});
    // Makes sure the request has reached the centre, so that the dismiss below falls between the
    // request and its number.
    ASSERT_TRUE(platform::run_main_until([&] { return centre->held.size() == 1; }, 10s));
    // The dismiss is answered at once although there is no number to close yet; the wish is
    // remembered until the number arrives.
    EXPECT_EQ(call("notify_dismiss", {{"id", "n2"}})->value, nullptr);
    EXPECT_EQ(centre->closed, std::vector<std::uint32_t>{7});
    // Taken out before it runs: a held answer keeps the notifications object alive.
    auto answer = std::move(centre->held.front());
    centre->held.clear();
    // The late number completes the show with true and is closed straight away, which adds 42 to
    // the closed list after 7.
    answer(42u);
    ASSERT_TRUE(platform::run_main_until([&] { return pending->answers > 0; }, 10s));
    EXPECT_EQ(pending->value, true);
    EXPECT_EQ(centre->closed, (std::vector<std::uint32_t>{7, 42}));
}

TEST_F(Notify, Clicks) {
    show({{"id", "with"}, {"title", "T"}, {"path", "/projects/5/inbox"}});  // 7
    show({{"id", "without"}, {"title", "T"}});                              // 8
    show({{"id", "empty"}, {"title", "T"}, {"path", ""}});                  // 9
    show({{"id", "gone"}, {"title", "T"}, {"path", "/gone"}});              // 10
    // A closed notification is forgotten, so the last case below, a click on number 10, must open
    // nothing.
    centre->events.closed(10);

    struct Case {
        std::uint32_t number;
        std::string action;
        std::vector<std::string> opened;
    };
    // A missing path and an empty one both open "/". An unknown number, a closed one or an action
    // other than "default" opens nothing.
    const std::vector<Case> cases = {
        {7, "default", {"/projects/5/inbox"}},
        {8, "default", {"/"}},
        {9, "default", {"/"}},
        {99, "default", {}},  // another program's notification
        {7, "reply", {}},
        {10, "default", {}},  // clicked after it was closed
    };
    for (const auto& c : cases) {
        app.log.clear();
        app.events.clear();
        // The results are read right after this call with no turn of the main loop between, so a
        // click has to be handled completely before it returns.
        centre->events.action_invoked(c.number, c.action);
        EXPECT_EQ(opened(), c.opened) << c.number << " " << c.action;
        const bool delivered = !c.opened.empty();
        EXPECT_EQ(app.main()->visible, delivered) << c.number;
        // A fatal check, as the last event is read below. A delivered click makes two events, and
        // an ignored one makes none.
        ASSERT_EQ(app.events.size(), delivered ? 2u : 0u) << c.number;  // "visible", then "opened"
        if (delivered) {
            EXPECT_EQ(app.events.back().payload, (Json{{"kind", "opened"}, {"value", nullptr}}));
        }
        // The window and the stored state both record visibility. Both are put back, so the next
        // click starts from a hidden window and has to show it again.
        app.main()->visible = false;
        app.state<window::Shown>().visible = false;
    }
}

TEST_F(Notify, TheActivationTokenGoesToTheWindowBeforeItShows) {
    show({{"id", "n1"}, {"title", "T"}, {"path", "/p"}});
    // Number 99 was not issued to this app, so its token must not be kept or used for a later
    // click.
    centre->events.activation_token(99, "foreign-token");
    centre->events.activation_token(7, "token-1");
    // Cleared after the tokens arrive, so the entries below prove that the token is handed over at
    // the click and just before the window shows.
    app.log.clear();
    centre->events.action_invoked(7, "default");
    ASSERT_GE(app.log.size(), 2u);
    EXPECT_EQ(app.log[0], "startup_id token-1");
    EXPECT_EQ(app.log[1], "show");
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "startup_id foreign-token"), 0);
}

TEST_F(Notify, PermissionIsGrantedAndARequestAsksTheServer) {
    // Answered without asking the service, which the empty call list confirms.
    EXPECT_EQ(call("notify_permission")->value, "granted");
    EXPECT_TRUE(centre->calls.empty());

    // A service error while asking is written to stderr and does not change the answer, so the
    // page is still told "granted".
    centre->failure = "The name is not activatable";
    // Capture has to begin before the command runs, and reading the captured text below also ends
    // it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(call("notify_request")->value, "granted");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "notification permission: The name is not activatable\n");
    EXPECT_EQ(centre->calls, std::vector<std::string>{"GetServerInformation"});

    // With no service there is nobody to ask, so the answer comes without a call.
    centre->present = false;
    centre->calls.clear();
    EXPECT_EQ(call("notify_request")->value, "granted");
    EXPECT_TRUE(centre->calls.empty());
}

TEST_F(Notify, SettingsStartTheFirstKnownProgram) {
    EXPECT_EQ(call("notify_settings")->rejection, "no notification settings are known for this desktop");
    // Two programs are present, and the start must follow the order of preference in the code:
    // systemsettings goes before xfce4-notifyd-config.
    programs->found = {"xfce4-notifyd-config", "systemsettings"};
    EXPECT_EQ(call("notify_settings")->value, nullptr);
    // Once it is found, gnome-control-center takes precedence over both, so the search is made
    // anew for each command.
    programs->found.insert("gnome-control-center");
    call("notify_settings");
    const std::vector<std::vector<std::string>> expected = {{"systemsettings", "kcm_notifications"},
                                                            {"gnome-control-center", "notifications"}};
    EXPECT_EQ(programs->started, expected);
    // A program that is found but fails to start gives its own error, distinct from the one for an
    // unknown desktop.
    programs->failure = "Failed to execute child process";
    EXPECT_EQ(call("notify_settings")->rejection, "Failed to execute child process");
}

}  // namespace
}  // namespace velmor
