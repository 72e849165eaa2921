/*
 * Tests the link that carries events and channel messages from the program to a web page, and the
 * router that takes the page's calls. Page plays the browser: it collects scripts, their
 * completion functions and main-thread work, and a test decides when each of these moves on.
 * Messages go from emit or send to a posted function, then into a script, and leave the backlog
 * once that script finishes or, for bytes, once they are fetched. The Router fixture puts a real
 * router on such a page and logs which window action or dispatcher call it makes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/page_link.h"
#include "runtime/backlog.h"
#include "runtime/runtime.h"
#include "support/fake_app.h"

namespace velmor {
namespace {

using nlohmann::json;
using platform::Bytes;
using platform::Invocation;

// The page's side as the link sees it: scripts it was given, the ends of those it has not yet
// finished, and functions waiting for the main thread.
struct Page {
    std::vector<std::string> scripts;
    // Calling one of these tells the link that its script has finished. Holding them back is how a
    // test imitates a slow page.
    std::vector<std::function<void()>> running;
    std::vector<std::function<void()>> posted;
    // Both functions capture this, so a Page must stay where it was built. The link comes last
    // among the members because its functions fill the vectors above: those exist before it and
    // outlive it.
    platform::PageLink link{[this](const std::string& s, std::function<void()> done) {
                                scripts.push_back(s);
                                running.push_back(std::move(done));
                            },
                            [this](std::function<void()> f) { posted.push_back(std::move(f)); }};

    // Runs what was posted, once.
    void turn() {
        // The list is taken out first because a function may post again while it runs. Such work
        // lands in the emptied list and waits for the next turn, which lets a test step through
        // the hand-overs one by one.
        auto fns = std::move(posted);
        posted.clear();
        for (auto& f : fns) f();
    }
    // The page finishes the scripts it was given.
    void finish() {
        // Taken out before the calls for the same reason as in turn: an end may lead to new work,
        // which must not change the list being walked.
        auto fns = std::move(running);
        running.clear();
        for (auto& f : fns) f();
    }
    // A quick page: turns and finishes until nothing is left; answers the batches delivered, one
    // JSON array each.
    std::vector<json> run_main() {
        while (!posted.empty() || !running.empty()) turn(), finish();
        return batches();
    }
    std::vector<json> batches() {
        std::vector<json> batches;
        const std::string prefix = "window.__VELMOR_IPC__.deliver(";
        for (const auto& s : scripts) {
            EXPECT_TRUE(s.starts_with(prefix)) << s;
            // Cuts the call down to its argument: the prefix goes from the front and the closing
            // parenthesis, the 1 in the length, from the back. What is left must parse as one JSON
            // array.
            batches.push_back(json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 1)));
        }
        // Forgets the scripts just read, so the next call answers new batches alone.
        scripts.clear();
        return batches;
    }
};

TEST(PageLink, EventsReachOnlyListenersOfTheCurrentPage) {
    Page page;
    page.link.emit("desktop", {{"kind", "settings"}});
    // Without a listener the event is dropped at once, and not even a main-thread turn is asked
    // for.
    EXPECT_TRUE(page.posted.empty());

    page.link.listen("desktop", 5);
    page.link.listen("desktop", 9);
    page.link.listen("other", 6);
    page.link.emit("desktop", {{"kind", "visible"}, {"value", true}});
    page.link.emit("desktop", {{"kind", "zoom"}, {"value", 1.25}});
    // The second emit finds a turn already asked for and joins it. Two events for two listeners
    // make four items in one script, ordered by event and then by listener; listener 6 waits for
    // another name and gets none.
    ASSERT_EQ(page.posted.size(), 1u);  // one batch
    auto batches = page.run_main();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], json::parse(R"([
        [5, {"event": "desktop", "id": 5, "payload": {"kind": "visible", "value": true}}],
        [9, {"event": "desktop", "id": 9, "payload": {"kind": "visible", "value": true}}],
        [5, {"event": "desktop", "id": 5, "payload": {"kind": "zoom", "value": 1.25}}],
        [9, {"event": "desktop", "id": 9, "payload": {"kind": "zoom", "value": 1.25}}]])"));

    page.link.unlisten("desktop", 5);
    page.link.emit("desktop", "x");
    EXPECT_EQ(page.run_main()[0], json::parse(R"([[9, {"event": "desktop", "id": 9, "payload": "x"}]])"));

    // A new page load forgets the listeners and what was queued for the old page.
    page.link.emit("desktop", "queued");
    // The turn posted for "queued" is still pending here. When it runs it must find nothing to
    // send, and "after" has no listener left, so no script is made.
    page.link.page_started();
    page.link.emit("desktop", "after");
    EXPECT_TRUE(page.run_main().empty());
}

// Four threads share one channel, 250 messages each, 1000 in total. Every tenth message is bytes,
// 25 per thread, so both kinds are mixed in one numbering.
TEST(PageLink, ChannelMessagesInOrderFromManyThreads) {
    Page page;
    auto channel = page.link.channel(json{{"__channel", 3}});
    ASSERT_TRUE(channel);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                // The bytes carry the same pair as the JSON form, thread and counter. The counter
                // stays below 250 and so fits in one byte.
                if (i % 10 == 0) (*channel)->send_bytes(Bytes{std::uint8_t(t), std::uint8_t(i)});
                else (*channel)->send(json{{"t", t}, {"i", i}});
            }
        });
    // The page runs after the threads have ended, so the batches hold the full set of messages.
    for (auto& th : threads) th.join();
    auto batches = page.run_main();
    std::vector<json> items;
    for (auto& b : batches) items.insert(items.end(), b.begin(), b.end());
    ASSERT_EQ(items.size(), 1000u);
    // The highest counter seen so far for each thread. Threads may interleave in any way, but
    // within one thread the counter must rise.
    std::map<int, int> last_i;
    for (std::size_t n = 0; n < items.size(); ++n) {
        EXPECT_EQ(items[n][0], 3);
        // One index runs across the threads: the item at position n has index n, with no gap or
        // repeat, whichever thread sent it.
        EXPECT_EQ(items[n][1]["index"], n);  // queued in index order
        if (items[n][1].contains("data")) {
            // A bytes message brings just a number in the script, and the content is fetched with
            // it. The second fetch below must fail, as the first hands the bytes over.
            auto bytes = page.link.take_data(items[n][1]["data"].get<std::uint64_t>());
            ASSERT_TRUE(bytes);
            EXPECT_FALSE(page.link.take_data(items[n][1]["data"].get<std::uint64_t>()));  // taken once
            int t = (*bytes)[0], i = (*bytes)[1];
            // A thread's first message is compared with -1, so counter 0 passes.
            EXPECT_GT(i, last_i.count(t) ? last_i[t] : -1);
            last_i[t] = i;
        } else {
            int t = items[n][1]["message"]["t"], i = items[n][1]["message"]["i"];
            EXPECT_GT(i, last_i.count(t) ? last_i[t] : -1);  // each thread's messages keep their order
            last_i[t] = i;
        }
    }
}

TEST(PageLink, ChannelsEndWithTheirPage) {
    Page page;
    auto channel = page.link.channel(json{{"__channel", 1}});
    ASSERT_TRUE(channel);
    ASSERT_TRUE((*channel)->send_bytes({1, 2}));
    // From here the old channel object still exists but its page is gone: both kinds of send
    // answer false, and the bytes stored as number 0 are dropped before the page fetched them.
    page.link.page_started();
    EXPECT_FALSE(page.link.take_data(0));
    EXPECT_FALSE((*channel)->send(json(1)));
    EXPECT_FALSE((*channel)->send_bytes({1}));
    EXPECT_TRUE(page.run_main().empty());
    auto fresh = page.link.channel(json{{"__channel", 1}});
    EXPECT_TRUE((*fresh)->send(json(1)));
    // The new channel has the same number 1 as the old one, yet its index starts at 0 again.
    EXPECT_EQ(page.run_main()[0], json::parse(R"([[1, {"index": 0, "message": 1}]])"));
}

// A main-thread hand-over and a script's end that run at once (as GLib does when called on the
// main thread, and the link does without a window) must neither deadlock nor lose messages.
TEST(PageLink, InlineHandOver) {
    std::vector<std::string> scripts;
    platform::PageLink link(
        [&](const std::string& s, std::function<void()> done) {
            scripts.push_back(s);
            done();
        },
        [](std::function<void()> f) { f(); });
    link.listen("e", 1);
    link.emit("e", 1);
    auto channel = link.channel(json{{"__channel", 2}});
    EXPECT_TRUE((*channel)->send(json(2)));
    EXPECT_TRUE((*channel)->send_bytes({3}));
    // Nothing is left to wait for between the calls, so the event, the JSON message and the bytes
    // each go out in a script of their own instead of sharing one.
    EXPECT_EQ(scripts.size(), 3u);
}

// A page that is behind gets two scripts at a time, each of at most a script's size; what it has
// not finished counts in its backlog, and a sender waiting for room goes on once it finishes.
TEST(PageLink, APageBehindIsSentNoMoreThanItCanTake) {
    using Link = platform::PageLink;
    Page page;
    auto channel = page.link.channel(json{{"__channel", 3}});
    auto backlog = (*channel)->backlog();
    ASSERT_TRUE(backlog);
    const std::string text(100 * 1024, 'x');
    int sent = 0;
    while (backlog->has_room()) ASSERT_TRUE((*channel)->send(json{{"n", sent++}, {"text", text}}));
    // Room is checked before a message is sent, not against its size, so one message may cross the
    // limit. With a limit of 1,000,000 bytes, 102,400 goes in 9 times and the tenth message
    // crosses it: 9 + 1 = 10.
    EXPECT_EQ(sent, int(Link::kBacklogBytes / text.size()) + 1) << "the last message passes the limit";
    EXPECT_EQ(backlog->items(), std::size_t(sent));

    // More turns than scripts may be in flight, to show that extra turns send nothing further.
    for (int i = 0; i < 4; ++i) page.turn();
    EXPECT_EQ(page.scripts.size(), Link::kScriptsInFlight);
    EXPECT_TRUE(page.posted.empty()) << "nothing more until the page finishes a script";
    EXPECT_EQ(backlog->items(), std::size_t(sent)) << "sent, not finished";

    auto room = runtime::start(backlog->room());
    // The wait for room must still be pending after 20 ms, because handing scripts to the page
    // frees nothing.
    EXPECT_EQ(room.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Ending the scripts takes their messages out of the backlog, which wakes the waiting task;
    // get then returns instead of blocking.
    page.finish();
    room.get();
    EXPECT_LT(backlog->items(), std::size_t(sent));

    auto batches = page.run_main();
    int n = 0;
    for (const auto& script : page.scripts) EXPECT_LE(script.size(), Link::kScriptBytes);
    // The counter runs on from one batch to the next, so splitting the messages over scripts must
    // neither reorder nor lose one.
    for (const auto& batch : batches)
        for (const auto& item : batch) EXPECT_EQ(item[1]["message"]["n"], n++);
    EXPECT_EQ(n, sent);
    EXPECT_EQ(backlog->items(), 0u);
    EXPECT_EQ(backlog->bytes(), 0u);
}

// A message longer than a script goes as its JSON's bytes, in its place among the others, and
// counts until the page has fetched it.
TEST(PageLink, AMessageLongerThanAScriptGoesAsBytes) {
    Page page;
    auto channel = page.link.channel(json{{"__channel", 4}});
    // Each round adds 21 bytes of UTF-8 (9 Cyrillic letters of two bytes, a comma and two spaces).
    // The text alone ends up longer than a script, before its JSON wrapping is counted.
    std::string long_text;
    while (long_text.size() <= platform::PageLink::kScriptBytes) long_text += "Привет, мир ";
    const json long_message = {{"t", "text"}, {"data", long_text}};
    ASSERT_TRUE((*channel)->send(json{{"n", 0}}));
    ASSERT_TRUE((*channel)->send(long_message));
    ASSERT_TRUE((*channel)->send_bytes({1, 2}));
    ASSERT_TRUE((*channel)->send(json{{"n", 3}}));
    auto batches = page.run_main();
    ASSERT_EQ(batches.size(), 1u);
    // The long message keeps index 1, but its item holds a fetch number under "json" instead of
    // the message. Plain bytes use "data", and both kinds draw from one count: 0 for the long
    // message, 1 for the bytes.
    EXPECT_EQ(batches[0], json::parse(R"([[4, {"index": 0, "message": {"n": 0}}], [4, {"index": 1, "json": 0}],
                                          [4, {"index": 2, "data": 1}], [4, {"index": 3, "message": {"n": 3}}]])"));
    auto backlog = (*channel)->backlog();
    // The scripts have finished, so the two short messages no longer count. The other two leave
    // when take_data hands them over.
    EXPECT_EQ(backlog->items(), 2u) << "both byte messages wait to be fetched";
    auto bytes = page.link.take_data(0);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(json::parse(*bytes), long_message);
    EXPECT_EQ(page.link.take_data(1), (Bytes{1, 2}));
    EXPECT_EQ(backlog->items(), 0u);
    EXPECT_EQ(backlog->bytes(), 0u);
}

// A new page frees the senders that waited for the old one, and the old page's scripts, should
// they end later, count nothing against the new one.
TEST(PageLink, ANewPageFreesTheOldPagesSenders) {
    Page page;
    auto old_channel = page.link.channel(json{{"__channel", 1}});
    auto old_backlog = (*old_channel)->backlog();
    while (old_backlog->has_room()) (*old_channel)->send(json(std::string(64 * 1024, 'o')));
    // Gets some of the old page's scripts into flight without finishing them, so their ends are
    // still owed when the page changes.
    for (int i = 0; i < 3; ++i) page.turn();
    auto room = runtime::start(old_backlog->room());
    page.link.page_started();
    // No script has finished, so it must be the page change that ends this wait; otherwise get
    // would block for good.
    room.get();

    auto channel = page.link.channel(json{{"__channel", 1}});
    ASSERT_TRUE((*channel)->send(json("new")));
    // Keeps the old page's ends aside, so they can be called after the new page has a message on
    // its way.
    auto old_ends = std::move(page.running);
    page.running.clear();
    page.scripts.clear();
    page.turn();
    ASSERT_EQ(page.scripts.size(), 1u) << "the old page's unfinished scripts do not hold the new one back";
    for (auto& end : old_ends) end();
    // The new message is sent but not finished and still counts as 1. An old end that was charged
    // to the new page would lower it.
    EXPECT_EQ((*channel)->backlog()->items(), 1u);
    page.finish();
    EXPECT_EQ((*channel)->backlog()->items(), 0u);
}

TEST(PageLink, ChannelArguments) {
    Page page;
    // Refused are a bare string, a negative number, 4294967296 (one more than 32 bits hold), a
    // number in quotes, an object without the key, and null. The largest 32-bit value, 4294967295,
    // is accepted below.
    for (const char* text : {R"("__channel:1")", R"({"__channel": -1})", R"({"__channel": 4294967296})",
                             R"({"__channel": "1"})", R"({"id": 1})", "null"}) {
        auto r = page.link.channel(json::parse(text));
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().starts_with("invalid type: ") && r.error().ends_with(", expected a channel")) << r.error();
    }
    EXPECT_TRUE(page.link.channel(json::parse(R"({"__channel": 4294967295})")));
}

// Records the one answer of a call.
struct Answer : platform::Responder {
    void json(nlohmann::ordered_json v) override { answers.push_back("json " + v.dump()); }
    void bytes(Bytes d) override { answers.push_back("bytes " + std::string(d.begin(), d.end())); }
    void reject(std::string t) override { answers.push_back("reject " + t); }
    std::vector<std::string> answers;
};

class Router : public testing::Test {
protected:
    // The drag action succeeds and the maximize action fails, so both outcomes can be seen in the
    // answers. The functions capture this and read known when called, which lets a test change it
    // between calls. The router is the last member, as it is built from the app and the link.
    Router()
        : router(app, page.link,
                 {[this] {
                      log.push_back("drag");
                      return Result<void>();
                  },
                  [this]() -> Result<void> {
                      log.push_back("maximize");
                      return error("cannot maximize");
                  }},
                 [this](Invocation& call) {
                     log.push_back("dispatch " + call.command);
                     return known;
                 }) {}

    // Routes one call; answers what the router answered (nothing when the dispatcher took it).
    std::vector<std::string> call(std::string command, std::variant<json, Bytes> payload = json::object(),
                                  std::string label = "main", bool local = true) {
        Invocation c;
        c.payload = std::move(payload);
        return route(std::move(command), std::move(c), std::move(label), local);
    }
    // The same with a JSON body as the page sent it.
    std::vector<std::string> call_text(std::string command, std::string_view body) {
        Invocation c;
        // A body that can't be parsed doesn't end the call here. The error travels with it, and
        // the router decides whether the name or the body is answered first.
        if (auto parsed = platform::parse_call_body(body)) c.payload = std::move(*parsed);
        else c.unreadable = parsed.error();
        return route(std::move(command), std::move(c), "main", true);
    }
    std::vector<std::string> route(std::string command, Invocation c, std::string label, bool local) {
        // Shared, because the call is moved into the router while its answers are still to be read
        // here. What is returned are the answers given by the time route comes back.
        auto answer = std::make_shared<Answer>();
        c.command = std::move(command);
        c.window_label = std::move(label);
        c.responder = answer;
        router.route(std::move(c), local);
        return answer->answers;
    }
    using V = std::vector<std::string>;

    test::FakeApp app;
    Page page;
    std::vector<std::string> log;
    bool known = true;
    platform::IpcRouter router;
};

// Four grounds for refusal: an unknown name, a plugin command that isn't granted, another window
// label, and a page that isn't local. The empty log at the end shows that neither the dispatcher
// nor a window action ran.
TEST_F(Router, RefusedCallsRunNothing) {
    EXPECT_EQ(call("Zoom"), V{"reject Command Zoom not found"});
    EXPECT_EQ(call("plugin:opener|open_url", json{{"url", "https://x"}}),
              V{"reject Command plugin:opener|open_url not allowed by ACL"});
    EXPECT_EQ(call("desktop_state", json::object(), "other"), V{"reject Command desktop_state not allowed by ACL"});
    EXPECT_EQ(call("desktop_state", json::object(), "main", false),
              V{"reject Command desktop_state not allowed by ACL"});
    EXPECT_EQ(call("plugin:window|start_dragging", json::object(), "other"),
              V{"reject Command plugin:window|start_dragging not allowed by ACL"});
    EXPECT_TRUE(log.empty());
}

TEST_F(Router, ProgramCommandsGoToTheDispatcher) {
    // No answer comes from the router itself: once the dispatcher takes a call, replying is the
    // dispatcher's task.
    EXPECT_EQ(call("desktop_state"), V{});
    known = false;
    // The name passes the router's own check, so the dispatcher is asked and says it doesn't know
    // it. That is why zoom appears in the log, although the page gets the same text as for an
    // unknown name.
    EXPECT_EQ(call("zoom", json{{"step", 1}}), V{"reject Command zoom not found"});
    EXPECT_EQ(log, (V{"dispatch desktop_state", "dispatch zoom"}));
}

TEST_F(Router, FrameworkCommands) {
    const std::string listen = "plugin:event|listen";
    EXPECT_EQ(call(listen, json::object()), V{"reject command plugin:event|listen missing required key event"});
    EXPECT_EQ(call(listen, json{{"event", 5}, {"handler", 1}}),
              V{"reject invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, "
                "expected a string"});
    EXPECT_EQ(call(listen, json{{"event", "desktop"}, {"handler", -1}}),
              V{"reject invalid args `handler` for command `plugin:event|listen`: invalid value: integer `-1`, "
                "expected u32"});
    EXPECT_EQ(call(listen, json{{"event", "desktop"}, {"handler", 1.5}}),
              V{"reject invalid args `handler` for command `plugin:event|listen`: invalid type: floating point "
                "`1.5`, expected u32"});
    // Every road writes a number as the command layer does: in full, never in exponent form.
    EXPECT_EQ(call(listen, json{{"event", "desktop"}, {"handler", 1e300}}),
              V{"reject invalid args `handler` for command `plugin:event|listen`: invalid type: floating point `1" +
                std::string(300, '0') + ".0`, expected u32"});
    EXPECT_EQ(call(listen, Bytes{1}), V{"reject command plugin:event|listen expected a value for key event but the "
                                        "IPC call used a bytes payload"});
    EXPECT_EQ(call(listen, json{{"event", "desktop"}, {"handler", 4}}), V{"json null"});
    page.link.emit("desktop", 1);
    EXPECT_EQ(page.run_main().size(), 1u);
    // The eventId is the handler number given to listen, 4, and the next emit then finds no
    // listener.
    EXPECT_EQ(call("plugin:event|unlisten", json{{"event", "desktop"}, {"eventId", 4}}), V{"json null"});
    page.link.emit("desktop", 1);
    EXPECT_TRUE(page.run_main().empty());

    EXPECT_EQ(call("plugin:window|start_dragging"), V{"json null"});
    // The window action's own error text becomes the rejection, where a success is answered with
    // null.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), V{"reject cannot maximize"});
    EXPECT_EQ(log, (V{"drag", "maximize"}));
}

TEST_F(Router, ChannelDataIsFetchedOnceWithoutAGrant) {
    auto channel = page.link.channel(json{{"__channel", 2}});
    (*channel)->send_bytes({'h', 'i'});
    // Another window label and a page that isn't local would be refused for other commands, but
    // this fetch goes through.
    EXPECT_EQ(call("plugin:channel|data", json{{"id", 0}}, "other", false), V{"bytes hi"});
    EXPECT_EQ(call("plugin:channel|data", json{{"id", 0}}), V{"reject no channel data 0"});
    EXPECT_TRUE(log.empty());
}

TEST_F(Router, BodiesAreReadOnceWithTheirNestingCapped) {
    // The object around the brackets counts as a level too. Depth 127 gives 128 levels, just
    // within the limit, and one more pair of brackets around it gives 129, which is refused.
    const auto nested = [](std::size_t depth) {
        return R"({"id":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    const std::string too_deep = "reject the IPC body is not a JSON object: the JSON value is nested more than 128 "
                                 "levels deep";
    EXPECT_EQ(call_text("plugin:channel|data", nested(500000)), V{too_deep});
    EXPECT_EQ(call_text("desktop_state", nested(500000)), V{too_deep});
    EXPECT_EQ(call_text("desktop_state", "[" + nested(127) + "]"), V{too_deep});
    // At the limit the body is read, and the page's value is named, never repeated.
    EXPECT_EQ(call_text("plugin:channel|data", nested(127)),
              V{"reject invalid args `id` for command `plugin:channel|data`: invalid type: sequence, expected u64"});
    EXPECT_EQ(call_text("plugin:channel|data", R"({"id":{"a":"secret"}})"),
              V{"reject invalid args `id` for command `plugin:channel|data`: invalid type: map, expected u64"});
    EXPECT_EQ(call_text("plugin:channel|data", R"({"id":-1})"),
              V{"reject invalid args `id` for command `plugin:channel|data`: invalid value: integer `-1`, expected u64"});

    // Unknown names are answered as such whatever the body.
    for (std::string_view body : {"[]", "5", "{", "\xff"})
        EXPECT_EQ(call_text("Zoom", body), V{"reject Command Zoom not found"}) << body;
    // This body is valid JSON of the wrong kind, while the next one can't be read at all, hence
    // the longer message.
    EXPECT_EQ(call_text("desktop_state", "[]"), V{"reject the IPC body is not a JSON object"});
    EXPECT_EQ(call_text("desktop_state", "{"), V{"reject the IPC body is not a JSON object: the JSON value cannot be read"});
    // An empty body is no error: the call goes on to the dispatcher, and it is the single entry in
    // the log checked below.
    EXPECT_EQ(call_text("desktop_state", ""), V{});
    EXPECT_EQ(log, V{"dispatch desktop_state"});
}

}  // namespace
}  // namespace velmor
