/*
 * Carries messages to the web page and routes the page's calls into the program. Events and
 * channel messages become JSON texts in outbox_; schedule_flush() posts flush(), which joins them
 * into a script, and finished() releases the script's slot and asks for the next flush. Raw or
 * very long messages wait in data_ until the page fetches them through take_data(). generation_
 * ties channels and scripts to one page load, and lock_ guards this shared state. IpcRouter checks
 * admission first, then tries the framework commands, then the dispatcher.
 */
#include "platform/page_link.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "build_config.h"
#include "command_texts.h"
#include "platform/acl.h"
#include "runtime/backlog.h"

namespace velmor::platform {

using nlohmann::json;

namespace {

// JSON as a script literal; text that is not UTF-8 is replaced rather than refused.
std::string script_literal(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Page arguments of the framework's commands, with the command layer's texts.
class Args {
public:
    // Keeps a reference, so an Args must not outlive its call.
    explicit Args(const Invocation& call) : call_(call) {}

    // The pointer leads into the call's payload and is valid as long as that is. A payload of raw
    // bytes has no keys and gets its own error text.
    Result<const json*> value(const std::string& key) const {
        const auto* object = std::get_if<json>(&call_.payload);
        if (!object) return error(commands::bytes_payload_text(call_.command, key));
        auto it = object->find(key);
        if (!object->is_object() || it == object->end()) return error(commands::missing_key_text(call_.command, key));
        return &*it;
    }
    Result<std::string> string(const std::string& key) const {
        auto v = value(key);
        if (!v) return error(v.error());
        if (!(*v)->is_string()) return invalid(key, commands::invalid_type(**v, "a string"));
        return (*v)->get<std::string>();
    }
    // The range and type check is read_integer's for I; its message is wrapped with the command
    // and key.
    template <commands::ReadableInteger I>
    Result<I> integer(const std::string& key) const {
        auto v = value(key);
        if (!v) return error(v.error());
        auto n = commands::read_integer<I>(**v);
        if (!n) return invalid(key, n.error());
        return *n;
    }

private:
    Error invalid(const std::string& key, const std::string& message) const {
        return error(commands::invalid_args_text(call_.command, key, message));
    }
    const Invocation& call_;
};

// Checks the nesting of a JSON text without building anything.
class DepthCheck : public json::json_sax_t {
public:
    // Tells a stop at the depth limit from a syntax error, since both make the parser return
    // false.
    bool too_deep = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(json::number_integer_t) override { return true; }
    bool number_unsigned(json::number_unsigned_t) override { return true; }
    bool number_float(json::number_float_t, const json::string_t&) override { return true; }
    bool string(json::string_t&) override { return true; }
    bool binary(json::binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(json::string_t&) override { return true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Returning false stops the parser at once. With a limit of 128, the 128th open array or
    // object still passes and the 129th sets too_deep.
    bool enter() {
        if (++depth_ <= kCallDepthLimit) return true;
        too_deep = true;
        return false;
    }
    std::size_t depth_ = 0;
};

}  // namespace

// Reads the text twice: the first pass checks syntax and depth without building values, so a text
// nested too deeply is refused before a tree exists for it.
Result<json> parse_capped(std::string_view text) {
    DepthCheck check;
    if (!json::sax_parse(text, &check, json::input_format_t::json, true)) {
        if (check.too_deep)
            return error("the JSON value is nested more than " + std::to_string(kCallDepthLimit) + " levels deep");
        return error("the JSON value cannot be read");
    }
    // Exceptions are off; the first pass has already accepted the same text.
    return json::parse(text, nullptr, false);
}

Result<json> parse_call_body(std::string_view text) {
    // A call without arguments may send no body and is treated as an empty object.
    if (text.empty()) return json::object();
    auto parsed = parse_capped(text);
    if (!parsed) return error("the IPC body is not a JSON object: " + parsed.error());
    // Valid JSON of another kind, such as [1], ends here.
    if (!parsed->is_object()) return error("the IPC body is not a JSON object");
    return parsed;
}

// ---- channels -------------------------------------------------------------------------------

class PageLink::PageChannel : public Channel {
public:
    // Remembers the page load it was made for. The link is held by plain reference and must
    // outlive the channel.
    PageChannel(PageLink& link, std::uint64_t generation, std::uint32_t callback,
                std::shared_ptr<runtime::Backlog> backlog)
        : link_(link), generation_(generation), callback_(callback), backlog_(std::move(backlog)) {}
    // Exactly one of the last two arguments is set: here the message, in send_bytes() the data.
    // The index goes by reference because it is advanced under the link's lock.
    bool send(const json& message) override {
        return link_.queue_channel(generation_, callback_, next_index_, &message, nullptr);
    }
    bool send_bytes(Bytes data) override {
        return link_.queue_channel(generation_, callback_, next_index_, nullptr, &data);
    }
    std::shared_ptr<runtime::Backlog> backlog() const override { return backlog_; }

private:
    PageLink& link_;
    const std::uint64_t generation_;
    const std::uint32_t callback_;
    const std::shared_ptr<runtime::Backlog> backlog_;
    std::uint64_t next_index_ = 0;  // guarded by the link's lock
};

PageLink::PageLink(RunScript run_script, Post post_to_main)
    : run_script_(std::move(run_script)),
      post_(std::move(post_to_main)),
      backlog_(runtime::Backlog::make(kBacklogItems, kBacklogBytes)) {}

void PageLink::page_started() {
    std::lock_guard g(lock_);
    // From here on, sends on old channels return false and finished() ignores the old page's
    // scripts. next_data_ keeps counting, so an id from the old page cannot match new bytes.
    ++generation_;
    listeners_.clear();
    outbox_.clear();
    data_.clear();
    // The old page's scripts no longer count, and its senders wait for nothing.
    in_flight_ = 0;
    backlog_->close();
    // New channels get a fresh count; the old channels keep the closed one.
    backlog_ = runtime::Backlog::make(kBacklogItems, kBacklogBytes);
}

void PageLink::listen(const std::string& event, std::uint32_t listener) {
    std::lock_guard g(lock_);
    // A set, so registering the same listener twice still delivers an event once.
    listeners_[event].insert(listener);
}

void PageLink::unlisten(const std::string& event, std::uint32_t listener) {
    std::lock_guard g(lock_);
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(listener);
    // Removing the empty entry lets emit() return early for an event nobody listens to.
    if (it->second.empty()) listeners_.erase(it);
}

void PageLink::emit(std::string_view event, const json& payload) {
    // Built once, outside the lock, and shared by the listeners. Event "saved" with payload
    // {"a":1} for listener 7 becomes [7,{"event":"saved","id":7,"payload":{"a":1}}].
    const std::string head = ",{\"event\":" + script_literal(std::string(event)) + ",\"id\":";
    const std::string tail = ",\"payload\":" + script_literal(payload) + "}]";
    {
        std::lock_guard g(lock_);
        auto it = listeners_.find(event);
        if (it == listeners_.end()) return;
        for (auto listener : it->second) {
            const auto id = std::to_string(listener);
            // Not counted: events take no room in the backlog, which measures channel messages
            // only.
            outbox_.push_back({"[" + id + head + id + tail, false});
        }
    }
    // Called after the block because schedule_flush() takes the same non-recursive lock.
    schedule_flush();
}

Result<std::shared_ptr<Channel>> PageLink::channel(const json& argument) {
    std::optional<std::uint32_t> id;
    // {"__channel":5} gives id 5; a value that is not an object, lacks the key or holds no fitting
    // integer leaves id empty and is refused below.
    if (auto it = argument.is_object() ? argument.find("__channel") : argument.end(); it != argument.end())
        if (auto n = commands::read_integer<std::uint32_t>(*it)) id = *n;
    if (!id) return error(commands::invalid_type(argument, "a channel"));
    // Generation and backlog are read together, so the channel gets both from the same page load.
    std::lock_guard g(lock_);
    return std::static_pointer_cast<Channel>(
        std::make_shared<PageChannel>(*this, generation_, std::uint32_t(*id), backlog_));
}

bool PageLink::queue_channel(std::uint64_t generation, std::uint32_t callback, std::uint64_t& index,
                             const json* message, Bytes* data) {
    // Written on the sender's thread, outside the lock: the main thread only joins texts.
    std::string text = message ? script_literal(*message) : std::string();
    {
        std::lock_guard g(lock_);
        // Checked before the index advances or anything is queued.
        if (generation != generation_) return false;
        // Numbered and queued under one lock, so indexes follow the queue's order. Callback 3 with
        // first message {"n":0} gives [3,{"index":0,"message":{"n":0}}].
        std::string item = "[" + std::to_string(callback) + ",{\"index\":" + std::to_string(index++);
        if (message && text.size() <= kScriptBytes) {
            ((item += ",\"message\":") += text) += "}]";
            // Counts the whole item text, the same length flush() adds up for finished() to
            // remove.
            backlog_->add(1, item.size());
            outbox_.push_back({std::move(item), true});
        } else {
            // Raw bytes, or a message longer than a script, which the page reads back as JSON;
            // counted until the page fetches them.
            Bytes bytes = data ? std::move(*data) : Bytes(text.begin(), text.end());
            // Counts the stored bytes, which take_data() removes. The queued item is therefore
            // marked as not counted, or it would be subtracted twice.
            backlog_->add(1, bytes.size());
            // Uses the id that the next line stores the bytes under, then advances.
            outbox_.push_back({item + (data ? ",\"data\":" : ",\"json\":") + std::to_string(next_data_) + "}]", false});
            data_.emplace(next_data_++, std::move(bytes));
        }
    }
    schedule_flush();
    return true;
}

std::optional<Bytes> PageLink::take_data(std::uint64_t id) {
    std::lock_guard g(lock_);
    auto it = data_.find(id);
    // Already fetched, dropped by a new page load, or never given out.
    if (it == data_.end()) return std::nullopt;
    Bytes out = std::move(it->second);
    data_.erase(it);
    backlog_->remove(1, out.size());
    return out;
}

void PageLink::schedule_flush() {
    {
        std::lock_guard g(lock_);
        // One posted flush serves all messages queued before it runs, so a burst does not flood
        // the main thread.
        if (flush_posted_) return;
        flush_posted_ = true;
    }
    // Posted without the lock, since flush() takes it and would deadlock if post_ ran it directly.
    post_([this] { flush(); });
}

void PageLink::flush() {
    // A script that is one call with one JSON argument is read by the engine's JSON reader; any
    // other shape (a guard before the call) compiles the whole batch as code, several times slower
    // per message. Only a page that registered a listener or channel, so has the bridge, gets here.
    std::string script = "window.__VELMOR_IPC__.deliver([";
    std::size_t items = 0, bytes = 0;
    std::uint64_t generation;
    bool more;
    {
        std::lock_guard g(lock_);
        // Cleared under the lock that guards the outbox, so a message queued after this flush
        // posts another one.
        flush_posted_ = false;
        // With the slots full the messages stay queued; finished() schedules the flush that picks
        // them up.
        if (outbox_.empty() || in_flight_ >= kScriptsInFlight) return;
        for (bool first = true; !outbox_.empty(); first = false) {
            auto& item = outbox_.front();
            // The first item goes in whatever its size, so a long event cannot block the queue. Of
            // two items of 600000 characters, the second waits for the next script, as both exceed
            // 1048576.
            if (!first && script.size() + item.text.size() > kScriptBytes) break;
            if (!first) script += ',';
            script += item.text;
            // Totals for this script alone, handed to finished() to take off the backlog.
            if (item.counted) ++items, bytes += item.text.size();
            outbox_.pop_front();
        }
        ++in_flight_;
        generation = generation_;
        // Fills the second slot with a flush of its own instead of waiting for this script to
        // finish.
        more = !outbox_.empty() && in_flight_ < kScriptsInFlight;
    }
    script += "])";
    if (more) schedule_flush();
    run_script_(script, [this, generation, items, bytes] { finished(generation, items, bytes); });
}

void PageLink::finished(std::uint64_t generation, std::size_t items, std::size_t bytes) {
    {
        std::lock_guard g(lock_);
        // page_started() has already set in_flight_ to 0 and replaced the backlog; subtracting for
        // an old script would wrap the count around.
        if (generation != generation_) return;
        --in_flight_;
        backlog_->remove(items, bytes);
    }
    // Sends what waited for a slot; with an empty outbox the flush simply returns.
    schedule_flush();
}

// ---- routing --------------------------------------------------------------------------------

IpcRouter::IpcRouter(App& app, PageLink& link, WindowControls controls, Dispatch dispatch)
    : app_(app), link_(link), controls_(std::move(controls)), dispatch_(std::move(dispatch)) {}

void IpcRouter::route(Invocation call, bool local_origin) {
    auto& respond = *call.responder;
#if VELMOR_AUTOMATION
    // Handled before the permission table, and only for the main window with the local origin;
    // other calls go on to the table.
    if (call.window_label == "main" && local_origin && automation_command(call)) return;
#endif
    // Comes before the check for an unreadable body, so a command that is not admitted gets the
    // refusal text either way.
    auto admission = acl::admit(call.command, call.window_label, local_origin);
    if (admission != acl::Admission::allowed) return respond.reject(acl::refusal_text(admission, call.command));
    if (call.unreadable) return respond.reject(*call.unreadable);
    if (framework_command(call)) return;
    // A missing dispatcher and one that returns false both end as an unknown command.
    if (!dispatch_ || !dispatch_(call)) respond.reject(acl::refusal_text(acl::Admission::not_found, call.command));
}

Result<Bytes> IpcRouter::channel_data(const Invocation& call) {
    auto n = Args(call).integer<std::uint64_t>("id");
    if (!n) return error(n.error());
    // Removes the bytes, so a second request for the same id gets the error below.
    auto data = link_.take_data(*n);
    if (!data) return error("no channel data " + std::to_string(*n));
    return std::move(*data);
}

Result<void> IpcRouter::subscribe(const Invocation& call, bool listen) {
    const Args args(call);
    auto event = args.string("event");
    if (!event) return error(event.error());
    // The page names the listener's number differently in the two commands; it is the number
    // emit() sends as id.
    auto id = args.integer<std::uint32_t>(listen ? "handler" : "eventId");
    if (!id) return error(id.error());
    listen ? link_.listen(*event, *id) : link_.unlisten(*event, *id);
    return {};
}

// Returns false only for a name it does not know. A known command that fails has been answered
// with its error and still returns true, so route() does not answer it again.
bool IpcRouter::framework_command(Invocation& call) {
    auto& respond = *call.responder;
    const auto& name = call.command;
    // Success without a value is sent as JSON null.
    auto answer = [&](const Result<void>& r) { r ? respond.json(nullptr) : respond.reject(r.error()); };
    if (name == acl::CHANNEL_DATA_COMMAND) {
        auto data = channel_data(call);
        data ? respond.bytes(std::move(*data)) : respond.reject(data.error());
    } else if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        answer(subscribe(call, name == "plugin:event|listen"));
    } else if (name == "plugin:window|start_dragging") {
        answer(controls_.start_dragging());
    } else if (name == "plugin:window|internal_toggle_maximize") {
        answer(controls_.toggle_maximize());
    } else {
        return false;
    }
    return true;
}

#if VELMOR_AUTOMATION
// Test builds only: commands with which the end-to-end tests make the program emit an event and
// fill a channel, so that both roads are checked from inside the real page.
bool IpcRouter::automation_command(Invocation& call) {
    const Args args(call);
    if (call.command == "plugin:automation|emit") {
        auto event = args.string("event");
        auto payload = args.value("payload");
        if (!event) {
            call.responder->reject(event.error());
        } else if (!payload) {
            call.responder->reject(payload.error());
        } else {
            app_.emit_to("main", *event, **payload);
            call.responder->json(nullptr);
        }
        return true;
    }
    if (call.command != "plugin:automation|channel") return false;
    // Every fourth message raw bytes (the index, little-endian, then filled up to "size" bytes
    // with the index's low byte), the rest JSON; sent from another thread, answered when all are
    // queued.
    auto argument = args.value("channel");
    auto count = args.integer<std::uint32_t>("count");
    // A missing size means 4 bytes; one that is present but not a fitting integer is an error.
    auto size = args.value("size") ? args.integer<std::uint32_t>("size") : Result<std::uint32_t>(4);
    // A missing argument is carried on as the channel's error, so the check below covers it.
    auto channel = argument ? app_.channel(**argument) : Result<std::shared_ptr<Channel>>(error(argument.error()));
    if (!channel || !count || !size) {
        call.responder->reject(!channel ? channel.error() : !count ? count.error() : size.error());
        return true;
    }
    // The thread outlives this call, so it owns copies of what it needs. The size is at least 4
    // because the index fills the first four bytes.
    std::thread([channel = *channel, n = *count, size = std::max<std::uint32_t>(*size, 4), responder = call.responder] {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Indexes 3, 7, 11 and so on go as raw bytes.
            if (i % 4 != 3) {
                channel->send({{"n", i}});
                continue;
            }
            Bytes data(size, std::uint8_t(i));
            // Lowest byte first: index 259 with size 6 gives 3, 1, 0, 0, 3, 3.
            for (int b = 0; b < 4; ++b) data[std::size_t(b)] = std::uint8_t(i >> (8 * b));
            channel->send_bytes(std::move(data));
        }
        responder->json(nullptr);
    }).detach();
    return true;
}
#endif

}  // namespace velmor::platform
