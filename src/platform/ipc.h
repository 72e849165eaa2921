// The command layer between the page and the program: one page call, its answer, and the
// channels through which the program sends ordered messages to the page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::runtime {
class Backlog;
}

namespace velmor::platform {

using Bytes = std::vector<std::uint8_t>;

// Answers one page call exactly once. Callable from any thread; the answer is delivered to the
// page from the main thread.
class Responder {
public:
    virtual ~Responder() = default;
    // Ordered, so that records reach the page with their keys in the order they were written.
    virtual void json(nlohmann::ordered_json value) = 0;
    virtual void bytes(Bytes data) = 0;
    virtual void reject(std::string text) = 0;
};

// A channel object created by the page and passed as a command argument.
class Channel {
public:
    virtual ~Channel() = default;
    // Messages reach the page in the order sent. Answers false once the page has gone.
    virtual bool send(const nlohmann::json& message) = 0;
    virtual bool send_bytes(Bytes data) = 0;
    // What was sent and the page has not yet handled, for a sender that waits for room before it
    // produces more (see runtime/backlog.h); none for a channel that does not count.
    virtual std::shared_ptr<runtime::Backlog> backlog() const { return nullptr; }
};

struct Invocation {
    std::string command;
    std::string window_label;  // label of the calling webview window
    // A JSON object of arguments, or the raw bytes of a raw call.
    std::variant<nlohmann::json, Bytes> payload = nlohmann::json::object();
    std::map<std::string, std::string> headers;  // request headers, names lower-case
    // Why a JSON body could not be read; answered once the command's name has been admitted.
    std::optional<std::string> unreadable;
    std::shared_ptr<Responder> responder;
};

}  // namespace velmor::platform
