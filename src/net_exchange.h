// The exchange client: libcurl with one multi handle driven by a thread of its own. HTTP/1.1 and
// HTTP/2 (multiplexed where the server agrees), pooled connections, streamed request and
// response bodies with back-pressure, gzip, and redirects followed under the network policy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net.h"
#include "runtime/runtime.h"
#include "runtime/slot.h"

namespace velmor::net {

using Bytes = std::vector<std::uint8_t>;
// Header names in lower case, in order; one pair per value.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct RequestBody {
    enum class Kind { none, text, stream };
    Kind kind = Kind::none;
    std::string text;
    // The chunks of a streamed body; it ends when the sender has gone.
    std::optional<runtime::Receiver<Bytes>> stream;
    std::optional<std::uint64_t> length;  // of a streamed body, when known
};

struct Request {
    std::string method;
    urls::url url;
    Headers headers;
    RequestBody body;
};

struct BodyEnd {};
struct BodyError {
    std::string text;  // made by describe
};
using BodyItem = std::variant<Bytes, BodyEnd, BodyError>;

struct Transfer;

// A response body as a stream of items. Memory stays bounded: the transfer pauses while about a
// megabyte waits unread. Dropping the last copy abandons the transfer.
class Body {
public:
    Body() = default;
    // The next item when it is there now; after the end or an error, that item again.
    std::optional<BodyItem> try_next();
    // Completes once an item is there. Cancellable.
    runtime::Task<void> ready();

    struct Owner;  // the client's
    explicit Body(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}

private:
    std::shared_ptr<Owner> owner_;
};

struct Response {
    std::uint16_t status = 0;
    Headers headers;  // as they arrived; a decoded gzip body leaves out Content-Encoding and Content-Length
    urls::url url;    // of the last hop
    Body body;
};

class ExchangeClient {
public:
    static Result<std::shared_ptr<ExchangeClient>> create(const ClientSettings& settings);
    ~ExchangeClient();

    // Sends the request and answers the final response head with its body to follow. Redirects
    // are followed under `redirect_policy`. Cancelling the wait abandons the request.
    runtime::Task<Result<Response>> send(Request request);

    const ClientSettings& settings() const;

    struct Core;

private:
    explicit ExchangeClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

}  // namespace velmor::net
