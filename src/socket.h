// The WebSocket bridge: the page's WebSockets, each run by one task of the runtime over the
// socket client of `Net` and reported to the page as small JSON events on its channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/app.h"
#include "platform/ipc.h"
#include "result.h"

namespace velmor::socket {

// What the page asks of a running socket.
struct Text {
    std::string text;
};
struct Close {
    std::uint16_t code = 1000;
    std::string reason;
};
using Command = std::variant<Text, Close>;

// A socket task's end of its command channel (unbounded, in the order sent); defined in socket.cpp.
struct Mailbox;

// The page's open sockets by id. A handle: copies share one registry, so a socket's task keeps it
// for as long as it runs. The lock is held only for one insert, lookup-and-send, removal or clear,
// never across a wait.
class Sockets {
public:
    Sockets();

    // Registers a new command channel under the id. An earlier entry with that id is dropped: its
    // task then behaves as for a page that has gone.
    std::shared_ptr<Mailbox> insert(std::uint32_t id);
    // Puts the command on the socket's channel; an unknown id is ignored. Never waits.
    void send(std::uint32_t id, Command command);
    // Removes the entry only while it is still this channel's: a later socket with the same id stays.
    void remove(std::uint32_t id, const std::shared_ptr<Mailbox>& mailbox);
    // The page-load reset: drops every entry, so every task sees its page gone.
    void clear();
    std::size_t size() const;

private:
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

// ---- commands ----------------------------------------------------------------------------------

// Passes the URL through the network gate, registers the socket and starts its task. Answers
// before anything is connected; the rest is reported on `events`.
Result<void> socket_open(platform::App& app, Sockets& sockets, std::uint32_t id, std::string url,
                         std::vector<std::string> protocols, std::shared_ptr<platform::Channel> events);
void socket_send(Sockets& sockets, std::uint32_t id, std::string text);
void socket_close(Sockets& sockets, std::uint32_t id, std::uint16_t code, std::string reason);

}  // namespace velmor::socket
