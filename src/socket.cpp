#include "socket.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net.h"
#include "net_socket.h"
#include "runtime/backlog.h"
#include "runtime/runtime.h"
#include "runtime/waitable.h"

namespace velmor::socket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace urls = boost::urls;
using boost::system::error_code;
using runtime::Task;
using Json = nlohmann::json;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr auto kCloseLimit = std::chrono::seconds(5);

namespace {

// ---- the upgraded connection -----------------------------------------------------------------------

// The TLS connection under the WebSocket layer. A type of its own for one reason: its teardown
// (TLS close_notify, then the TCP shutdown) never reports an error. By then the Close frames have
// been exchanged, and a peer that drops the connection without its close_notify must not turn a
// completed closing handshake into a failure.
class Upgraded : public net::TlsStream {
public:
    explicit Upgraded(net::TlsStream&& stream) : net::TlsStream(std::move(stream)) {}
};

template <class Handler>
void async_teardown(beast::role_type role, Upgraded& stream, Handler&& handler) {
    asio::async_compose<Handler, void(error_code)>(
        [&stream, role, started = false](auto& self, error_code = {}) mutable {
            if (started) return self.complete({});
            started = true;
            using beast::async_teardown;
            async_teardown(role, static_cast<net::TlsStream&>(stream), std::move(self));
        },
        handler, stream);
}

using Ws = websocket::stream<Upgraded>;

// One open WebSocket.
struct Connection {
    explicit Connection(net::TlsStream&& tls) : ws(std::move(tls)) {}
    Ws ws;
    // The server's Close frame has arrived: the WebSocket layer answers it and tears down.
    bool server_closed = false;
};

struct Connected {
    std::shared_ptr<Connection> connection;
    std::string protocol;  // the chosen subprotocol, empty when none
};

// ---- the command channel and the incoming messages ---------------------------------------------------

// One message read from the stream, or how reading ended.
struct Incoming {
    error_code error;
    bool binary = false;
    std::string data;
};

struct PageGone {};

}  // namespace

// What the socket's task waits on: the page's commands, and the one message the reader has taken
// from the stream and not yet handed over.
struct Mailbox : runtime::Waitable {
    std::deque<Command> commands;
    bool page = true;  // false once the registry dropped this socket
    std::optional<Incoming> incoming;
    bool closing = false;  // the task is closing (the WebSocket layer reads the answer): the reader stops
    bool ended = false;    // the task has ended: the reader stops

    void page_gone() {
        update([&] { page = false; });
    }
};

namespace {

bool coin() {
    thread_local std::minstd_rand random{std::random_device{}()};
    return random() & 1;
}

// ---- events --------------------------------------------------------------------------------------

// Compact JSON with sorted keys (nlohmann's object keeps its keys sorted). A page that has gone
// makes the send fail; that is ignored.
void emit(platform::Channel& channel, const Json& event) { (void)channel.send(event); }

void emit_error(platform::Channel& channel, const std::string& message) {
    emit(channel, {{"message", message}, {"t", "error"}});
}

// ---- results --------------------------------------------------------------------------------------

// How a socket ended: the close code and reason reported to the page.
struct Ending {
    std::uint16_t code;
    std::string reason;
};

const Ending kAbnormal{1006, ""};

// The result of the server's Close frame; one without a status code gives 1005.
Ending closed(const websocket::close_reason& frame) {
    if (frame.code == websocket::close_code::none) return {1005, ""};
    return {frame.code, std::string(frame.reason.data(), frame.reason.size())};
}

// ---- connect ----------------------------------------------------------------------------------------

// The texts of the socket client's own requests.
std::string url_error(const char* what, urls::url_view url, const std::string& cause) {
    return net::describe(net::Error(std::string(what) + " for url (" + std::string(url.buffer()) + ")", net::Error(cause)));
}

std::string status_text(unsigned status) {
    auto phrase = net::reason_phrase(status);
    return "the server answered " + std::to_string(status) + " " +
           (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

// Visible ASCII or tab only.
bool is_text(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The opening handshake, redirects included. Beast writes the request: Host, Upgrade, Connection,
// Sec-WebSocket-Key, Sec-WebSocket-Version in its own order and case, then what the decorator adds
// (the user agent, which Beast does not send, and the offered subprotocols). It checks the status,
// the upgrade headers and the accept key itself; the subprotocol is checked here.
Task<Result<Connected>> connect(net::SocketClient& client, urls::url url, const std::vector<std::string>& protocols) {
    if (url.scheme() == "wss")
        url.set_scheme("https");
    else if (url.scheme() == "ws")
        url.set_scheme("http");
    else if (url.scheme() != "https" && url.scheme() != "http")
        co_return error("invalid url scheme");

    std::string offered;
    for (const auto& p : protocols) offered += (offered.empty() ? "" : ", ") + p;
    const std::string agent = client.settings().user_agent;

    std::vector<urls::url> chain{url};
    for (;;) {
        auto tls = co_await client.connect(url);
        if (!tls) co_return error(url_error("error sending request", url, tls.error()));
        auto connection = std::make_shared<Connection>(std::move(**tls));
        auto& ws = connection->ws;
        ws.set_option(websocket::stream_base::decorator([agent, offered](websocket::request_type& req) {
            req.set(http::field::user_agent, agent);
            if (!offered.empty()) req.set(http::field::sec_websocket_protocol, offered);
        }));

        // Beast writes the Host header as given: with the port when the URL names one.
        std::string host(url.encoded_host());
        if (url.has_port()) host += ":" + std::string(url.port());
        std::string target(url.encoded_path());
        if (target.empty()) target = "/";
        if (url.has_query()) target += "?" + std::string(url.encoded_query());

        websocket::response_type res;
        auto [ec] = co_await ws.async_handshake(res, host, target, use_tuple);
        if (ec == websocket::error::upgrade_declined) {
            auto location = res.find(http::field::location);
            if (is_redirect(res.result_int()) && location != res.end()) {
                if (auto next = net::resolve_reference(url, location->value())) {
                    auto status = static_cast<std::uint16_t>(res.result_int());
                    if (auto stop = net::redirect_policy({status, *next, chain}, client.settings().allowed_origins))
                        co_return error(url_error("error following redirect", url, *stop));
                    chain.push_back(*next);
                    url = *next;
                    continue;
                }
            }
            co_return error(status_text(res.result_int()));
        }
        if (ec == websocket::error::no_sec_accept || ec == websocket::error::bad_sec_accept)
            co_return error("the server answered with a wrong accept key");
        // Beast's other refusals of a 101 (HTTP version, Connection and Upgrade headers) are the
        // upgrade's failure; anything else failed the request itself.
        if (ec && ec.category() == error_code(websocket::error::no_upgrade).category()) co_return error(ec.message());
        if (ec) co_return error(url_error("error sending request", url, ec.message()));

        std::string chosen;
        if (auto it = res.find(http::field::sec_websocket_protocol); it != res.end() && is_text(it->value()))
            chosen = std::string(it->value());
        bool known = false;
        for (const auto& p : protocols) known = known || p == chosen;
        if (chosen.empty() ? !protocols.empty() : !known) co_return error("unexpected subprotocol " + chosen);
        co_return Connected{std::move(connection), std::move(chosen)};
    }
}

// `connect` within the handshake limit.
Task<Result<Connected>> connect_in_time(std::shared_ptr<net::SocketClient> client, urls::url url,
                                        std::vector<std::string> protocols) {
    using namespace asio::experimental::awaitable_operators;
    auto outcome = co_await (connect(*client, std::move(url), protocols) || runtime::sleep(kHandshakeLimit));
    if (outcome.index() == 1) co_return error("handshake timed out");
    co_return std::get<0>(std::move(outcome));
}

// Completes when the page closes the socket or has gone. Text commands are discarded: nothing can
// be sent before the socket is open. A Close stays queued, so it is not lost when the handshake
// wins at the same moment.
Task<void> abandoned(std::shared_ptr<Mailbox> m) {
    co_await m->until([p = m.get()] {
        while (!p->commands.empty() && std::holds_alternative<Text>(p->commands.front())) p->commands.pop_front();
        return !p->commands.empty() || !p->page;
    });
}

// ---- open -----------------------------------------------------------------------------------------

// Reads the stream beside the task. A Beast read can only be cancelled by killing the socket, so
// it is never raced: it runs here, one message at a time (the next read starts once the task took
// the last message), on the task's strand, while the task alone writes and closes. While the page
// is behind, the next read waits for room in its backlog: the server's frames then wait in TCP's
// buffers, and the server is slowed down by TCP itself.
Task<void> read_frames(std::shared_ptr<Connection> connection, std::shared_ptr<Mailbox> m,
                       std::shared_ptr<runtime::Backlog> backlog) {
    using namespace asio::experimental::awaitable_operators;
    auto stopped = [p = m.get()] { return p->ended || p->closing; };
    for (;;) {
        co_await m->until([p = m.get(), stopped] { return stopped() || !p->incoming; });
        if (backlog && !backlog->has_room()) co_await (backlog->room() || m->until(stopped));
        if (m->inspect(stopped)) co_return;
        beast::flat_buffer buffer;
        auto [ec, n] = co_await connection->ws.async_read(buffer, use_tuple);
        Incoming in{ec, connection->ws.got_binary(), ec ? std::string() : beast::buffers_to_string(buffer.data())};
        bool stop = m->update([&] {
            if (m->ended) return true;
            m->incoming = std::move(in);
            return false;
        });
        if (stop || ec) co_return;
    }
}

using Next = std::variant<Incoming, Command, PageGone>;

// The next thing to handle. When both an incoming message and a command are there, either may
// come first: neither side has priority.
Task<Next> next(Mailbox& m) {
    std::optional<Next> got;
    co_await m.until([&] {
        bool in = m.incoming.has_value();
        bool command = !m.commands.empty() || !m.page;
        if (!in && !command) return false;
        if (in && (!command || coin())) {
            got.emplace(std::move(*m.incoming));
            m.incoming.reset();
        } else if (!m.commands.empty()) {
            got.emplace(std::move(m.commands.front()));
            m.commands.pop_front();
        } else {
            got.emplace(PageGone{});
        }
        return true;
    });
    co_return std::move(*got);
}

// What reading gave once the server's Close has arrived.
Task<Ending> server_close(Connection& connection, Mailbox& m) {
    co_await m.until([&] { return m.incoming && m.incoming->error; });
    co_return closed(connection.ws.reason());
}

// Our Close frame, then the server's answer; frames that come before it are dropped by the
// WebSocket layer. Bounded by the layer's closing time-out (set when the socket opened).
Task<Ending> close_with_timeout(Connection& connection, Mailbox& m, std::uint16_t code, std::string reason) {
    m.update([&] { m.closing = true; });
    // A Close frame carries at most 123 bytes of reason; the page's text is cut at a character.
    if (reason.size() > websocket::reason_string::static_capacity) {
        std::size_t n = websocket::reason_string::static_capacity;
        while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80) --n;
        reason.resize(n);
    }
    websocket::close_reason frame;
    frame.code = code;
    frame.reason = reason;
    auto [ec] = co_await connection.ws.async_close(frame, use_tuple);
    if (ec) co_return kAbnormal;
    co_return closed(connection.ws.reason());
}

// Which read errors are the stream simply ending rather than reading failing: the peer closed the
// connection, with TLS close_notify (eof) or without (stream_truncated). Resets, time-outs and
// protocol violations are failures and are reported.
bool stream_ended(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == beast::http::error::end_of_stream;
}

Task<Ending> open_phase(Connection& connection, Mailbox& m, platform::Channel& events) {
    for (;;) {
        if (connection.server_closed) co_return co_await server_close(connection, m);
        auto item = co_await next(m);
        if (auto* in = std::get_if<Incoming>(&item)) {
            if (!in->error) {
                if (in->binary)
                    (void)events.send_bytes(platform::Bytes(in->data.begin(), in->data.end()));
                else
                    emit(events, {{"data", std::move(in->data)}, {"t", "text"}});
                continue;
            }
            if (connection.server_closed) co_return closed(connection.ws.reason());
            if (stream_ended(in->error)) co_return kAbnormal;
            emit_error(events, in->error.message());
            co_return kAbnormal;
        }
        // A command that comes after the server's Close has nothing left to act on.
        if (connection.server_closed) continue;
        if (std::holds_alternative<PageGone>(item))
            co_return co_await close_with_timeout(connection, m, 1001, "");
        auto& command = std::get<Command>(item);
        if (auto* close = std::get_if<Close>(&command))
            co_return co_await close_with_timeout(connection, m, close->code, std::move(close->reason));
        connection.ws.text(true);
        auto [ec, n] = co_await connection.ws.async_write(asio::buffer(std::get<Text>(command).text), use_tuple);
        if (ec) co_return kAbnormal;
    }
}

// ---- the task ------------------------------------------------------------------------------------------

Task<void> run(std::shared_ptr<net::SocketClient> client, Sockets sockets, std::uint32_t id, urls::url url,
               std::vector<std::string> protocols, std::shared_ptr<platform::Channel> events,
               std::shared_ptr<Mailbox> m) {
    using namespace asio::experimental::awaitable_operators;
    std::shared_ptr<Connection> connection;
    Ending ending = kAbnormal;

    auto first = co_await (connect_in_time(client, std::move(url), std::move(protocols)) || abandoned(m));
    if (first.index() == 0) {
        auto connected = std::get<0>(std::move(first));
        if (!connected) {
            emit_error(*events, connected.error());
        } else {
            connection = std::move(connected->connection);
            auto& ws = connection->ws;
            // Beast sets no time-outs: after the opening handshake its closing time-out bounds our
            // Close; the server's Close is bounded on the TCP stream the moment it arrives (the
            // WebSocket layer arms no timer for answering it).
            ws.set_option(websocket::stream_base::timeout{kCloseLimit, websocket::stream_base::none(), false});
            ws.control_callback([c = connection.get()](websocket::frame_type kind, beast::string_view) {
                if (kind != websocket::frame_type::close) return;
                c->server_closed = true;
                beast::get_lowest_layer(c->ws).expires_after(kCloseLimit);
            });
            emit(*events, {{"protocol", connected->protocol}, {"t", "open"}});
            asio::co_spawn(co_await asio::this_coro::executor, read_frames(connection, m, events->backlog()),
                           [](std::exception_ptr e) {
                               if (e) fatal("a socket's reader failed");
                           });
            ending = co_await open_phase(*connection, *m, *events);
        }
    }

    sockets.remove(id, m);
    emit(*events, {{"code", ending.code}, {"reason", ending.reason}, {"t", "close"}});
    // Dropping the stream: the connection closes and the reader, should it still wait, stops.
    if (connection) beast::get_lowest_layer(connection->ws).close();
    m->update([&] { m->ended = true; });
}

}  // namespace

// ---- the registry ---------------------------------------------------------------------------------------

struct Sockets::Registry {
    mutable std::mutex lock;
    std::unordered_map<std::uint32_t, std::shared_ptr<Mailbox>> entries;
};

Sockets::Sockets() : registry_(std::make_shared<Registry>()) {}

std::shared_ptr<Mailbox> Sockets::insert(std::uint32_t id) {
    auto mailbox = std::make_shared<Mailbox>();
    std::lock_guard g(registry_->lock);
    auto [it, inserted] = registry_->entries.try_emplace(id, mailbox);
    if (!inserted) {
        it->second->page_gone();
        it->second = mailbox;
    }
    return mailbox;
}

void Sockets::send(std::uint32_t id, Command command) {
    std::lock_guard g(registry_->lock);
    auto it = registry_->entries.find(id);
    if (it == registry_->entries.end()) return;
    auto& m = *it->second;
    m.update([&] { m.commands.push_back(std::move(command)); });
}

void Sockets::remove(std::uint32_t id, const std::shared_ptr<Mailbox>& mailbox) {
    std::lock_guard g(registry_->lock);
    auto it = registry_->entries.find(id);
    if (it != registry_->entries.end() && it->second == mailbox) registry_->entries.erase(it);
}

void Sockets::clear() {
    std::lock_guard g(registry_->lock);
    for (auto& [id, mailbox] : registry_->entries) mailbox->page_gone();
    registry_->entries.clear();
}

std::size_t Sockets::size() const {
    std::lock_guard g(registry_->lock);
    return registry_->entries.size();
}

// ---- commands ----------------------------------------------------------------------------------------------

Result<void> socket_open(platform::App& app, Sockets& sockets, std::uint32_t id, std::string url,
                         std::vector<std::string> protocols, std::shared_ptr<platform::Channel> events) {
    const auto& net = app.state<net::Net>();
    auto parsed = net.checked(url);
    if (!parsed) return error(parsed.error());
    auto mailbox = sockets.insert(id);
    runtime::spawn(run(net.socket_client, sockets, id, std::move(*parsed), std::move(protocols), std::move(events),
                       std::move(mailbox)));
    return {};
}

void socket_send(Sockets& sockets, std::uint32_t id, std::string text) { sockets.send(id, Text{std::move(text)}); }

void socket_close(Sockets& sockets, std::uint32_t id, std::uint16_t code, std::string reason) {
    sockets.send(id, Close{code, std::move(reason)});
}

}  // namespace velmor::socket
