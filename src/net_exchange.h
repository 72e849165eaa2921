// The exchange client: libcurl with one multi handle driven by a thread of its own. HTTP/1.1 and
// HTTP/2 (multiplexed where the server agrees), pooled connections, streamed request and
// response bodies with back-pressure, gzip, and redirects followed under the network policy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net.h"
#include "runtime/cancel.h"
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
    // Asks for the body as the server stores it ("accept-encoding: identity") and never decodes
    // it, whatever Content-Encoding says: for bytes that must stay exactly as they were signed.
    bool identity_encoding = false;
};

// What follows the bytes that Body::take appended.
struct Taken {
    bool end = false;                  // the body is complete
    std::optional<std::string> error;  // the body failed (made by describe)
};

struct Transfer;

// A response body as it arrives. Memory stays bounded: the transfer pauses while about a
// megabyte waits unread. Dropping the last copy abandons the transfer.
class Body {
public:
    Body() = default;
    // Appends the bytes that have arrived, up to `limit` bytes in `out`; never waits. Says whether
    // the end or an error follows them.
    Taken take(Bytes& out, std::size_t limit);
    // Completes once bytes, the end or an error are there, or the token has fired. Cancellable.
    runtime::Task<void> ready(const runtime::CancellationToken& token);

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
