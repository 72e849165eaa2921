// The program's side of the page's command layer, free of GTK: which calls are admitted and where
// they go, the page's event listeners, and the channels through which messages reach the page.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/ipc.h"
#include "result.h"

namespace velmor::platform {

// Messages for the page of the main webview. Events and channel messages from any thread are
// queued in order and handed to the page in batches from the main thread, through the bridge
// object's `deliver` as [callback id, data] pairs:
//   event:        [listener, {"event": name, "id": listener, "payload": payload}]
//   JSON message: [channel,  {"index": n, "message": message}]
//   raw message:  [channel,  {"index": n, "data": id}]  (the page fetches the bytes by id)
//   long message: [channel,  {"index": n, "json": id}]  (the same, the bytes being the message's JSON)
// A page that falls behind is not sent more than it can take: a few scripts at a time, each of a
// bounded size, and the channel messages it has not yet handled are counted in the page's backlog,
// for which the channels' senders can wait. A JSON message longer than one script goes as bytes.
// A new page load drops the listeners, the queue, unfetched bytes and every channel.
class PageLink {
public:
    // Runs a script in the page; `done` runs on the main thread once the page has run it or it
    // failed.
    using RunScript = std::function<void(const std::string& script, std::function<void()> done)>;
    using Post = std::function<void(std::function<void()>)>;
    PageLink(RunScript run_script, Post post_to_main);

    // A delivered script's size, over which messages wait for the next script.
    static constexpr std::size_t kScriptBytes = 1 << 20;
    // Scripts handed to the page and not yet finished: one running, one waiting, so the page
    // never idles while the next one is on its way.
    static constexpr std::size_t kScriptsInFlight = 2;
    // The page's backlog: channel messages queued or in scripts not yet finished, and bytes not
    // yet fetched.
    static constexpr std::size_t kBacklogItems = 4096;
    static constexpr std::size_t kBacklogBytes = 4 << 20;

    // The main webview started loading a page (main thread).
    void page_started();

    void listen(const std::string& event, std::uint32_t listener);
    void unlisten(const std::string& event, std::uint32_t listener);
    // Sends an event to the listeners of the current page (any thread).
    void emit(std::string_view event, const nlohmann::json& payload);

    // The channel that a page argument refers to: {"__channel": <callback id>}.
    Result<std::shared_ptr<Channel>> channel(const nlohmann::json& argument);
    // Raw channel bytes waiting for the page; taken once.
    std::optional<Bytes> take_data(std::uint64_t id);

private:
    class PageChannel;
    struct Item {
        std::string text;   // one [callback, data] pair as JSON
        bool counted;       // a channel message in the backlog until its script has finished
    };
    // Queues one channel message for the page load `generation`; false when that page has gone.
    bool queue_channel(std::uint64_t generation, std::uint32_t callback, std::uint64_t& index,
                       const nlohmann::json* message, Bytes* data);
    void schedule_flush();
    void flush();
    void finished(std::uint64_t generation, std::size_t items, std::size_t bytes);

    RunScript run_script_;
    Post post_;
    std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::map<std::string, std::set<std::uint32_t>, std::less<>> listeners_;
    std::deque<Item> outbox_;
    bool flush_posted_ = false;
    std::size_t in_flight_ = 0;
    std::shared_ptr<runtime::Backlog> backlog_;
    std::map<std::uint64_t, Bytes> data_;
    std::uint64_t next_data_ = 0;
};

// The deepest nesting of arrays and objects a call's JSON may have: far more than any command's
// arguments need, far less than what would exhaust a thread's stack in code that walks values.
constexpr std::size_t kCallDepthLimit = 128;

// Parses a JSON call's body (both roads): an object, or none at all for an empty body. The error
// is the text the page receives; it never repeats the page's value.
Result<nlohmann::json> parse_call_body(std::string_view text);
// The same for JSON the page hands over beside a call (the extension road's headers).
Result<nlohmann::json> parse_capped(std::string_view text);

// What the framework's window commands do to the calling window.
struct WindowControls {
    std::function<Result<void>()> start_dragging;
    std::function<Result<void>()> toggle_maximize;
};

// Routes one page call: the permission table first, then the framework's own commands or the
// program's dispatcher. A refused call runs nothing.
class IpcRouter {
public:
    using Dispatch = std::function<bool(Invocation&)>;
    IpcRouter(App& app, PageLink& link, WindowControls controls, Dispatch dispatch);

    // `local_origin`: the request came with the internal origin as its Origin.
    void route(Invocation call, bool local_origin);

private:
    bool framework_command(Invocation& call);
    Result<Bytes> channel_data(const Invocation& call);
    Result<void> subscribe(const Invocation& call, bool listen);
    bool automation_command(Invocation& call);

    App& app_;
    PageLink& link_;
    WindowControls controls_;
    Dispatch dispatch_;
};

}  // namespace velmor::platform
