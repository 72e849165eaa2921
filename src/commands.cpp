/*
 * Routes a page call to the function that carries it out. One table pairs each command name with
 * its argument keys and a small body that forwards to the module doing the work. synchronous() and
 * as_task() wrap a body so that every entry has the same shape, and dispatch_command() looks up
 * the name, then either runs the wrapper at once or spawns its task on the runtime. A name that is
 * not in the table is left to the caller.
 */
#include "commands.h"

#include <array>
#include <functional>

#include "command_args.h"
#include "desktop.h"
#include "files.h"
#include "http.h"
#include "links.h"
#include "menu.h"
#include "notify.h"
#include "runtime/runtime.h"
#include "secure.h"
#include "settings.h"
#include "socket.h"
#include "unsaved.h"
#include "updates.h"
#include "window.h"

namespace velmor {

namespace commands {
// Lets a command body take an http::Outgoing as a parameter, with the parsing left to the http
// module. It has to stay above table(), because C++ requires an explicit specialization to be
// declared before the first use that would instantiate it.
template <>
struct Reader<http::Outgoing> {
    static Result<http::Outgoing> read(const Json& v) { return http::read_outgoing(v); }
};
}  // namespace commands

namespace {

using commands::keys;
using commands::Reply;
using platform::App;
using platform::Channel;
using platform::Invocation;
using Json = commands::Json;
using Strings = std::vector<std::string>;

// One table entry, with exactly one of the two functions set. The dispatcher tests only sync and
// calls async when sync is empty, so an entry with neither would throw std::bad_function_call. The
// name is a view and owns nothing, so it must point at text that lives as long as the table, as a
// string literal does.
struct Command {
    std::string_view name;
    std::function<void(App&, Invocation&)> sync;
    std::function<runtime::Task<void>(App&, Invocation)> async;
};

// A command that runs on the main thread and answers before the dispatcher returns (or, taking
// the Reply, from the system callback it waits for).
template <std::size_t N, class F>
Command synchronous(std::string_view name, std::array<std::string_view, N> keys, F body) {
    // The name, keys and body are captured by copy because the lambda lives on in the table after
    // this helper has returned. The call stays a reference, since it is used while the dispatcher
    // is still running.
    return {name, [name, keys, body](App& app, Invocation& call) { commands::run_now(app, call, name, keys, body); },
            nullptr};
}

// A command that runs as one task of the runtime and answers when it finishes.
template <std::size_t N, class F>
Command as_task(std::string_view name, std::array<std::string_view, N> keys, F body) {
    // Takes the call by value, unlike the synchronous form: the task may still be running after
    // the dispatcher has returned, so it cannot lean on the caller's Invocation. The App is passed
    // by reference and has to outlive the task.
    return {name, nullptr, [name, keys, body](App& app, Invocation call) {
                return commands::run_task(app, std::move(call), name, keys, body);
            }};
}

// Keys stand in the same order as the body parameters they fill. Parameter names are not visible
// to a template, so the pairing can rest only on position, and swapping two keys of the same type
// would compile and mix up the values. References such as App& or Settings&, and a Reply, have no
// key: socket_open has four keys, for the four parameters after App& and Sockets&.
const std::array<Command, 33>& table() {
    // Built on the first call and shared from then on. The size must match the number of entries:
    // an extra entry fails to compile, while a missing one leaves a Command with an empty name and
    // no function.
    static const std::array<Command, 33> commands = {
        // The shell's own commands.
        synchronous("desktop_state", keys(),
                [](App& app, Settings& settings, window::Shown& shown) {
                    return desktop::desktop_state(app, settings, shown);
                }),
        synchronous("set_badge", keys("count"),
                [](App& app, std::int64_t count) { return desktop::set_badge(app, count); }),
        synchronous("set_language", keys("language"),
                [](App& app, Settings& settings, Language language) {
                    return desktop::set_language(app, settings, language);
                }),
        synchronous("open_external", keys("url"),
                [](App& app, std::string url) { return desktop::open_external(app, url); }),
        synchronous("set_autostart", keys("on"), [](App& app, bool on) { return desktop::set_autostart(app, on); }),
        synchronous("clipboard_read", keys(),
                [](App& app, Reply reply) {
                    // The Reply is captured by copy so that it is still there if the callback runs
                    // after this body has returned.
                    desktop::clipboard_read(app, [reply](Result<std::string> text) { reply(std::move(text)); });
                }),
        synchronous("clipboard_write", keys("text"),
                [](App& app, std::string text) { return desktop::clipboard_write(app, text); }),
        synchronous("take_links", keys(), [](links::Arrivals& arrivals) { return arrivals.take_links(); }),
        synchronous("take_opened", keys(), [](links::Arrivals& arrivals) { return arrivals.take_opened(); }),
        synchronous("set_unsaved", keys("on"), [](App& app, bool on) { unsaved::set_unsaved(app, on); }),

        // Bodies that their modules fill in: one line each.
        synchronous("set_do_not_disturb", keys("on"), [](App& app, bool on) { menu::set_do_not_disturb(app, on); }),
        synchronous("zoom", keys("step"), [](App& app, std::int32_t step) { window::zoom(app, step); }),
        synchronous("http_open", keys("id"),
                [](http::Exchanges& exchanges, std::uint32_t id) { http::http_open(exchanges, id); }),
        synchronous("http_abort", keys("id"),
                [](http::Exchanges& exchanges, std::uint32_t id) { http::http_abort(exchanges, id); }),
        synchronous("socket_open", keys("id", "url", "protocols", "events"),
                [](App& app, socket::Sockets& sockets, std::uint32_t id, std::string url, Strings protocols,
                   std::shared_ptr<Channel> events) {
                    return socket::socket_open(app, sockets, id, std::move(url), std::move(protocols), std::move(events));
                }),
        synchronous("socket_send", keys("id", "text"),
                [](socket::Sockets& sockets, std::uint32_t id, std::string text) {
                    socket::socket_send(sockets, id, std::move(text));
                }),
        synchronous("socket_close", keys("id", "code", "reason"),
                [](socket::Sockets& sockets, std::uint32_t id, std::uint16_t code, std::string reason) {
                    socket::socket_close(sockets, id, code, std::move(reason));
                }),
        as_task("http_request", keys("request"),
                [](App& app, http::Exchanges& exchanges, Settings& settings, http::Outgoing request) {
                    return http::http_request(app, exchanges, settings, std::move(request));
                }),
        as_task("http_read", keys("id"),
                [](http::Exchanges& exchanges, std::uint32_t id) { return http::http_read(exchanges, id); }),
        as_task("http_write", keys(),
                [](http::Exchanges& exchanges, const Invocation& call) { return http::http_write(exchanges, call); }),
        as_task("secure_get", keys("key"), [](App&, std::string key) { return secure::secure_get(std::move(key)); }),
        as_task("secure_set", keys("key", "value"),
                [](App&, std::string key, std::string value) {
                    return secure::secure_set(std::move(key), std::move(value));
                }),
        as_task("secure_remove", keys("key"),
                [](App&, std::string key) { return secure::secure_remove(std::move(key)); }),
        as_task("notify_permission", keys(), [](App&) { return notify::notify_permission(); }),
        as_task("notify_request", keys(), [](notify::Notifications& n) { return notify::notify_request(n); }),
        as_task("notify_show", keys("note"),
                [](notify::Notifications& n, Settings& settings, notify::Note note) {
                    return notify::notify_show(n, settings, std::move(note));
                }),
        as_task("notify_dismiss", keys("id"),
                [](notify::Notifications& n, std::string id) { return notify::notify_dismiss(n, std::move(id)); }),
        as_task("notify_settings", keys(), [](notify::Notifications& n) { return notify::notify_settings(n); }),
        as_task("save_begin", keys("name"),
                [](platform::SavePanel& panel, platform::Window& window, files::Drafts& drafts, std::string name) {
                    return files::save_begin(panel, window, drafts, std::move(name));
                }),
        as_task("save_write", keys(),
                [](files::Drafts& drafts, const Invocation& call) { return files::save_write(drafts, call); }),
        as_task("save_finish", keys("id", "keep"),
                [](files::Drafts& drafts, std::uint32_t id, bool keep) { return files::save_finish(drafts, id, keep); }),
        as_task("update_check", keys(), [](App& app) { return updates::update_check(app); }),
        as_task("update_install", keys("progress"),
                [](App& app, Reply reply, std::shared_ptr<Channel> progress) {
                    // The Reply is handed over with the channel, so update_install can answer the
                    // call itself. Only progress comes from the page's arguments.
                    return updates::update_install(app, std::move(reply), std::move(progress));
                }),
    };
    return commands;
}

}  // namespace

// On true the call may have been moved into a task, so the caller must not read it afterwards. The
// first entry with a matching name wins, which makes a second entry under the same name
// unreachable.
bool dispatch_command(platform::App& app, platform::Invocation& call) {
    for (const auto& command : table()) {
        if (command.name != call.command) continue;
        if (command.sync)
            command.sync(app, call);
        else
            runtime::spawn(command.async(app, std::move(call)));
        return true;
    }
    // No entry matched and nothing was moved, so the call is still whole for the caller to handle.
    return false;
}

}  // namespace velmor
