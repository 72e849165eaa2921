/*
 * Sends page calls through the command dispatcher and checks who answers, on which thread, how
 * often and with what. The fixture fills the application with the state the commands look up,
 * mostly over fakes; a call then goes from `page_call` to `dispatch_command`, its arguments are
 * bound by key, the body runs, and the answer lands in a fake responder that the test reads. The
 * later tests leave the command table aside and hand small bodies to `run_now` and `run_task`, to
 * check the binding and the conversion of answers alone.
 */
#include <future>

#include <gtest/gtest.h>

#include "command_args.h"
#include "commands.h"
#include "files.h"
#include "http.h"
#include "links.h"
#include "menu.h"
#include "net.h"
#include "notify.h"
#include "platform/main_loop.h"
#include "socket.h"
#include "support/fake_app.h"
#include "support/fake_desktop.h"
#include "support/fake_notifications.h"
#include "support/fake_panel.h"
#include "support/temp_dir.h"
#include "unsaved.h"
#include "window.h"

namespace velmor {
namespace {

using nlohmann::json;
using commands::Reply;
using test::page_call;

class Dispatch : public testing::Test {
protected:
    void SetUp() override {
        // Installed before the rest of the state is built, as in the setup tests.
        config::install_context(config::build_context());
        // The folder is fresh, so there is no settings file and the tests start from the default
        // settings.
        app.manage(std::make_shared<Settings>(Settings::load(dir / "settings.json")));
        app.manage(std::make_shared<window::Shown>());
        app.manage(std::make_shared<menu::TrayMenu>());
        app.manage(std::make_shared<links::Arrivals>());
        app.manage(std::make_shared<unsaved::Unsaved>());
        app.manage(std::make_shared<http::Exchanges>());
        app.manage(std::make_shared<socket::Sockets>());
        app.manage(net::build("Velmor/0.1.0 (macOS)").value());
        app.manage(std::make_shared<files::Drafts>());
        // The cast makes the shared pointer one to the interface, so the panel is managed as a
        // SavePanel and not as the fake's own type.
        app.manage(std::static_pointer_cast<platform::SavePanel>(std::make_shared<test::FakeSavePanel>()));
        app.manage(fakes.services(dir / "machine-info"));
        app.manage(std::make_shared<notify::Notifications>(std::make_shared<test::FakeCentre>(),
                                                           std::make_shared<test::FakePrograms>(), "app.velmor.desktop"));
        // Leaves `build_window main` as the first entry of the log, which the test of unknown
        // names counts on.
        ASSERT_TRUE(app.build_window(config::WindowDescription{}, {}).ok());
    }

    // Dispatches a call and waits for its answer.
    std::shared_ptr<test::FakeResponder> call(const std::string& name, json args) {
        auto c = page_call(name, std::move(args));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return the responder.
        EXPECT_TRUE(dispatch_command(app, c.invocation)) << name;
        // Waits for the answer without running the main loop here. Calls that need the loop are
        // driven with `run_main_until` in the tests themselves.
        EXPECT_TRUE(c.responder->wait()) << name;
        return c.responder;
    }

    test::TempDir dir;
    test::FakeDesktop fakes;
    test::FakeApp app;
};

TEST_F(Dispatch, UnknownNamesAreLeftToTheCommandLayer) {
    // Near misses of real names: other case, spaces at either end, one letter less, one character
    // more. The last one is five characters long with a zero byte at its end, so it differs from
    // `zoom` only if the full length is compared.
    const std::vector<std::string> names = {"Zoom",      "desktop_state ", " desktop_state",      "DESKTOP_STATE",
                                            "take_link", "take_links_",    "plugin:event|listen", "",
                                            std::string("zoom\0", 5)};
    for (const auto& name : names) {
        auto c = page_call(name, {{"step", 1}});
        // False means the call was left alone: no answer was given and the command name is intact,
        // so the caller can still answer it. The argument would suit `zoom`, so a loose match
        // could run the command.
        EXPECT_FALSE(dispatch_command(app, c.invocation)) << name;
        EXPECT_EQ(c.responder->answers, 0) << name;
        EXPECT_EQ(c.invocation.command, name);
    }
    EXPECT_TRUE(app.log == std::vector<std::string>{"build_window main"});
}

// Every command of the table: sync ones answer on the dispatching thread before it returns,
// async ones on a runtime thread; each answers exactly once.
TEST_F(Dispatch, TheTableOfCommands) {
    struct Case {
        const char* name;
        bool sync;
        json args;
    };
    const json channel = "__channel__:1";
    // The cases run in order on one application, so later ones meet what earlier ones left, such
    // as the id 1 opened by `http_open`. Only the number of answers and their thread are checked,
    // so a rejection passes as well as a value.
    const std::vector<Case> cases = {
        {"desktop_state", true, json::object()},
        {"set_badge", true, {{"count", 1}}},
        {"set_language", true, {{"language", "en"}}},
        {"open_external", true, {{"url", "https://example.com/"}}},
        {"set_autostart", true, {{"on", false}}},
        {"clipboard_write", true, {{"text", "x"}}},
        {"take_links", true, json::object()},
        {"take_opened", true, json::object()},
        {"set_unsaved", true, {{"on", true}}},
        {"set_do_not_disturb", true, {{"on", true}}},
        {"zoom", true, {{"step", 1}}},
        {"http_open", true, {{"id", 1}}},
        {"http_abort", true, {{"id", 1}}},
        {"socket_open", true, {{"id", 1}, {"url", "wss://x/"}, {"protocols", {"v1"}}, {"events", channel}}},
        {"socket_send", true, {{"id", 1}, {"text", "hi"}}},
        {"socket_close", true, {{"id", 1}, {"code", 1000}, {"reason", ""}}},
        {"http_request", false, {{"request", {{"id", 1}, {"method", "GET"}, {"url", "https://x/"}}}}},
        {"http_read", false, {{"id", 1}}},
        {"http_write", false, nullptr},
        {"secure_get", false, {{"key", "velmor.k"}}},
        {"secure_set", false, {{"key", "velmor.k"}, {"value", "v"}}},
        {"secure_remove", false, {{"key", "velmor.k"}}},
        {"notify_permission", false, json::object()},
        {"notify_request", false, json::object()},
        {"notify_show", false, {{"note", {{"id", "1"}, {"title", "t"}, {"body", "b"}}}}},
        {"notify_dismiss", false, {{"id", "1"}}},
        {"notify_settings", false, json::object()},
        {"save_begin", false, {{"name", "a.txt"}}},
        {"save_write", false, nullptr},
        {"save_finish", false, {{"id", 0}, {"keep", true}}},
        {"update_check", false, json::object()},
        {"update_install", false, {{"progress", channel}}},
    };
    const auto here = std::this_thread::get_id();
    for (const auto& c : cases) {
        auto call = page_call(c.name, c.args);
        // Null marks the two commands that take a raw body: the bytes become the payload and the
        // id travels in the `x-id` header.
        if (c.args.is_null()) {
            call.invocation.payload = platform::Bytes{1, 2, 3};
            call.invocation.headers["x-id"] = "1";
        }
        ASSERT_TRUE(dispatch_command(app, call.invocation)) << c.name;
        if (c.sync) {
            // Checked straight after the dispatch, before any loop has run, so an answer that came
            // later would fail here.
            EXPECT_EQ(call.responder->answers, 1) << c.name;
            EXPECT_EQ(call.responder->thread, here) << c.name;
        } else {
            // The notification commands and the save panel hand their work to the main loop.
            ASSERT_TRUE(platform::run_main_until([&] { return call.responder->answers > 0; }, std::chrono::seconds(10))) << c.name;
            // This thread was running the main loop meanwhile, yet the answer itself must come
            // from another thread.
            EXPECT_NE(call.responder->thread, here) << c.name;
        }
    }
    // The clipboard read, the 33rd, answers from the clipboard's callback.
    auto read = page_call("clipboard_read");
    ASSERT_TRUE(dispatch_command(app, read.invocation));
    // The fake clipboard keeps the callback, so the dispatch returns without an answer until the
    // next line releases it. The text it then finds is the `x` written by the `clipboard_write`
    // case.
    EXPECT_EQ(read.responder->answers, 0);
    fakes.clipboard->answer_reads();
    EXPECT_EQ(read.responder->answers, 1);
    // 32 cases and the clipboard read make 33, the number of commands that the permission table
    // test expects too. A new command needs a case here.
    EXPECT_EQ(cases.size() + 1, 33u);
}

TEST_F(Dispatch, ArgumentErrorsRejectWithTheCommandLayersText) {
    struct Case {
        const char* name;
        json args;
        std::string text;
    };
    const json channel = "__channel__:1";
    // A value of the wrong kind is an "invalid type", and a whole number outside the range is an
    // "invalid value". So 3.0 is refused as a floating point number although it is whole, while
    // 9223372036854775808, one above the largest i64, is an integer with a bad value. The other
    // limits are tried the same way: 4294967296 is one above u32, and 2147483648 and -2147483649
    // lie one beyond either end of i32. Where several arguments are bad, the first in the
    // command's order is named: id -1 hides code 70000 and the missing reason.
    const std::vector<Case> cases = {
        {"set_badge", {{"count", 3.5}},
         "invalid args `count` for command `set_badge`: invalid type: floating point `3.5`, expected i64"},
        {"set_badge", {{"count", "3"}},
         "invalid args `count` for command `set_badge`: invalid type: string \"3\", expected i64"},
        {"set_badge", {{"count", 3.0}},
         "invalid args `count` for command `set_badge`: invalid type: floating point `3.0`, expected i64"},
        {"set_badge", {{"count", 1e20}},
         "invalid args `count` for command `set_badge`: invalid type: floating point `100000000000000000000.0`, "
         "expected i64"},
        {"set_badge", {{"count", 9223372036854775808ull}},
         "invalid args `count` for command `set_badge`: invalid value: integer `9223372036854775808`, expected i64"},
        {"set_badge", {{"count", nullptr}}, "invalid args `count` for command `set_badge`: invalid type: null, expected i64"},
        {"set_badge", {{"count", true}},
         "invalid args `count` for command `set_badge`: invalid type: boolean `true`, expected i64"},
        {"set_badge", {{"count", "a\"b\\\n\x01"}},
         "invalid args `count` for command `set_badge`: invalid type: string \"a\\\"b\\\\\\n\\u{1}\", expected i64"},
        {"set_badge", json::object(), "command set_badge missing required key count"},
        {"set_badge", {{"Count", 3}}, "command set_badge missing required key count"},
        {"set_badge", json::array({3}), "command set_badge missing required key count"},
        {"socket_close", {{"id", 1}, {"code", 1000}}, "command socket_close missing required key reason"},
        {"socket_close", {{"id", 1}, {"code", 70000}, {"reason", ""}},
         "invalid args `code` for command `socket_close`: invalid value: integer `70000`, expected u16"},
        {"socket_close", {{"id", -1}, {"code", 70000}},
         "invalid args `id` for command `socket_close`: invalid value: integer `-1`, expected u32"},
        {"http_open", {{"id", 4294967296ull}},
         "invalid args `id` for command `http_open`: invalid value: integer `4294967296`, expected u32"},
        {"zoom", {{"step", 2147483648ll}},
         "invalid args `step` for command `zoom`: invalid value: integer `2147483648`, expected i32"},
        {"zoom", {{"step", -2147483649ll}},
         "invalid args `step` for command `zoom`: invalid value: integer `-2147483649`, expected i32"},
        {"set_language", {{"language", "de"}},
         "invalid args `language` for command `set_language`: unknown variant `de`, expected `ru` or `en`"},
        {"set_language", {{"language", "EN"}},
         "invalid args `language` for command `set_language`: unknown variant `EN`, expected `ru` or `en`"},
        {"set_language", {{"language", 1}},
         "invalid args `language` for command `set_language`: invalid type: integer `1`, expected `ru` or `en`"},
        {"set_unsaved", {{"on", 1}}, "invalid args `on` for command `set_unsaved`: invalid type: integer `1`, expected a boolean"},
        {"set_autostart", {{"on", "true"}},
         "invalid args `on` for command `set_autostart`: invalid type: string \"true\", expected a boolean"},
        {"clipboard_write", {{"text", {{"a", 1}}}},
         "invalid args `text` for command `clipboard_write`: invalid type: map, expected a string"},
        {"open_external", {{"url", {"https://x/"}}},
         "invalid args `url` for command `open_external`: invalid type: sequence, expected a string"},
        {"socket_open", {{"id", 1}, {"url", "wss://x/"}, {"protocols", {"a", 2}}, {"events", channel}},
         "invalid args `protocols` for command `socket_open`: invalid type: integer `2`, expected a string"},
        {"socket_open", {{"id", 1}, {"url", "wss://x/"}, {"protocols", "a"}, {"events", channel}},
         "invalid args `protocols` for command `socket_open`: invalid type: string \"a\", expected a sequence"},
        {"socket_open", {{"id", 1}, {"url", "wss://x/"}, {"protocols", json::array()}},
         "command socket_open missing required key events"},
        // Async commands bind on their task, with the same texts.
        {"http_read", {{"id", "1"}},
         "invalid args `id` for command `http_read`: invalid type: string \"1\", expected u32"},
        {"save_finish", {{"id", 0}}, "command save_finish missing required key keep"},
        {"update_install", json::object(), "command update_install missing required key progress"},
    };
    for (const auto& c : cases) {
        auto r = call(c.name, c.args);
        EXPECT_EQ(r->rejection.value_or("(answered)"), c.text) << c.name << " " << c.args.dump();
    }
    // None of the refused `set_badge` calls may have reached the badge.
    EXPECT_TRUE(fakes.badge->counts.empty());
}

TEST_F(Dispatch, PageArgumentsOfARawCall) {
    auto c = page_call("set_badge");
    // These two bytes spell an empty JSON object, but a bytes payload is not parsed for arguments:
    // the text speaks of the payload, not of a missing key.
    c.invocation.payload = platform::Bytes{'{', '}'};
    ASSERT_TRUE(dispatch_command(app, c.invocation));
    EXPECT_EQ(c.responder->rejection,
              "command set_badge expected a value for key count but the IPC call used a bytes payload");
    // A command without page arguments does not mind the payload.
    auto links = page_call("take_links");
    links.invocation.payload = platform::Bytes{1};
    ASSERT_TRUE(dispatch_command(app, links.invocation));
    EXPECT_EQ(links.responder->value, nlohmann::ordered_json::array());
}

TEST_F(Dispatch, SuppliedValuesAreNeverReadFromThePage) {
    // `app` is a parameter that the dispatcher fills in itself. A page value under that name is
    // ignored and does not even cause an error.
    auto r = call("set_badge", {{"count", 3}, {"app", 1}});
    EXPECT_EQ(r->value, nullptr);
    EXPECT_EQ(fakes.badge->counts, (std::vector<std::optional<std::int64_t>>{3}));

    app.state<links::Arrivals>().push_link("velmor://a");
    // The answer must hold the link pushed above and not the forged one.
    r = call("take_links", {{"arrivals", {"velmor://forged"}}});
    EXPECT_EQ(r->value, nlohmann::ordered_json({"velmor://a"}));

    // Both values are claimed to be true by the page, while the managed state says false, and the
    // state is what gets reported.
    r = call("desktop_state", {{"settings", {{"do_not_disturb", true}}}, {"shown", {{"visible", true}}}});
    EXPECT_EQ((*r->value)["doNotDisturb"], false);
    EXPECT_EQ((*r->value)["visible"], false);
}

// The binding machinery on its own: arguments are bound in order, and a body whose later
// argument cannot be bound never runs.
TEST_F(Dispatch, BindingStopsAtTheFirstBadArgumentWithoutRunningTheBody) {
    int runs = 0;
    // The application and the managed state are supplied by type; only the last two parameters
    // come from the page. Setting `visible` leaves a trace in the state if the body runs when it
    // should not.
    auto body = [&runs](platform::App&, window::Shown& shown, std::int32_t a, std::string b) {
        ++runs;
        shown.visible = true;
        return a + static_cast<std::int32_t>(b.size());
    };
    // The keys stand in the order of the page parameters: `a` for the number, `b` for the string.
    const auto k = commands::keys("a", "b");
    struct Case {
        json args;
        std::optional<std::string> text;
    };
    // The second case has a good `b`, but `a` is bound first and is the one reported. In the last
    // case `a` binds to 1, then `b` fails, and the body still must not run.
    const std::vector<Case> cases = {
        {{{"a", "x"}}, "invalid args `a` for command `t`: invalid type: string \"x\", expected i32"},
        {{{"b", "x"}}, "command t missing required key a"},
        {{{"a", 1}}, "command t missing required key b"},
        {{{"a", 1}, {"b", 2}}, "invalid args `b` for command `t`: invalid type: integer `2`, expected a string"},
    };
    for (const auto& c : cases) {
        auto call = page_call("t", c.args);
        commands::run_now(app, call.invocation, "t", k, body);
        EXPECT_EQ(call.responder->rejection, c.text) << c.args.dump();
    }
    // Covers all the cases above together: not one of them may have started the body.
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(app.state<window::Shown>().visible);

    // The order of the keys in the page's object does not matter: `a` is 4, `b` has three
    // characters, and the body returns 7.
    auto ok = page_call("t", {{"b", "xyz"}, {"a", 4}});
    commands::run_now(app, ok.invocation, "t", k, body);
    EXPECT_EQ(ok.responder->value, 7);
    EXPECT_EQ(runs, 1);
}

TEST_F(Dispatch, AnswersOfTheBodies) {
    // 0 and 255 would not pass through text unchanged, so they show that the bytes are handed over
    // as they are.
    platform::Bytes bytes{0, 255, 1};
    struct Case {
        // The bodies return different types, so each case wraps its own call to `run_now` behind
        // one common signature.
        std::function<void(const platform::Invocation&)> run;
        std::optional<nlohmann::ordered_json> value;
        std::optional<platform::Bytes> raw;
        std::optional<std::string> rejection;
    };
    const auto none = commands::keys();
    // How a return value becomes an answer: nothing and an empty optional both give JSON null, an
    // error gives a rejection with its text, bytes go out raw and not as JSON, and a list becomes
    // an array.
    const std::vector<Case> cases = {
        {[&](auto& c) { commands::run_now(app, c, "t", none, [](platform::App&) {}); }, nullptr, {}, {}},
        {[&](auto& c) { commands::run_now(app, c, "t", none, [] { return Result<void>(error("no")); }); }, {}, {}, "no"},
        {[&](auto& c) {
             // An empty optional inside a successful result is still a success, so it must not
             // turn into a rejection.
             commands::run_now(app, c, "t", none, [] { return Result<std::optional<std::string>>(std::nullopt); });
         },
         nullptr, {}, {}},
        {[&](auto& c) { commands::run_now(app, c, "t", none, [&] { return Result<platform::Bytes>(bytes); }); }, {}, bytes, {}},
        {[&](auto& c) { commands::run_now(app, c, "t", none, [] { return std::vector<std::string>{"a", "b"}; }); },
         nlohmann::ordered_json({"a", "b"}), {}, {}},
    };
    for (const auto& c : cases) {
        auto call = page_call("t");
        c.run(call.invocation);
        EXPECT_EQ(call.responder->answers, 1);
        // All three channels are compared, so an answer on the right one with something left on
        // another fails too.
        EXPECT_EQ(call.responder->value, c.value);
        EXPECT_EQ(call.responder->raw, c.raw);
        EXPECT_EQ(call.responder->rejection, c.rejection);
    }
}

// Runs a command task to its end.
void run_to_end(runtime::Task<void> task) {
    std::promise<void> ended;
    auto wait = ended.get_future();
    // The task and the promise are passed as parameters, which are moved into the coroutine's own
    // frame. Captures would live in the temporary lambda, which is gone at the end of this
    // statement while the coroutine may still be running.
    runtime::spawn([](runtime::Task<void> t, std::promise<void> e) -> runtime::Task<void> {
        co_await std::move(t);
        e.set_value();
    }(std::move(task), std::move(ended)));
    // The limit keeps a task that never ends from blocking the whole run. ASSERT leaves only this
    // helper, so the calling test goes on to its own checks.
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(Dispatch, AsyncBodiesThatAreTasksAreAwaited) {
    auto call = page_call("t", {{"ms", 20}});
    // The promise is set after the task has ended, so the answer can be read below without another
    // wait.
    run_to_end(commands::run_task(app, call.invocation, "t", commands::keys("ms"),
                                  [](std::int32_t ms) -> runtime::Task<Result<std::string>> {
                                      // The pause makes the body suspend, so an answer sent before
                                      // the body has finished would not carry its text.
                                      co_await runtime::sleep(std::chrono::milliseconds(ms));
                                      co_return std::string("slept");
                                  }));
    EXPECT_EQ(call.responder->answers, 1);
    EXPECT_EQ(call.responder->value, "slept");

    // A task that takes the Reply answers through it alone.
    auto own = page_call("t");
    run_to_end(commands::run_task(app, own.invocation, "t", commands::keys(), [](Reply reply) -> runtime::Task<void> {
        // Taking the Reply moves the duty to answer to the body. Its plain return must not add a
        // second answer, hence the count of one below.
        reply(Result<void>(error("stopped")));
        co_return;
    }));
    EXPECT_EQ(own.responder->answers, 1);
    EXPECT_EQ(own.responder->rejection, "stopped");
}

}  // namespace
}  // namespace velmor
