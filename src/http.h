// The HTTP exchange proxy: the registry of the page's exchanges, the records that cross the IPC
// boundary, the header rules, and the bodies of the commands http_open, http_abort,
// http_request, http_write and http_read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "net.h"
#include "net_exchange.h"
#include "platform/app.h"
#include "platform/ipc.h"
#include "result.h"
#include "runtime/async_lock.h"
#include "runtime/cancel.h"
#include "runtime/runtime.h"
#include "runtime/slot.h"
#include "settings.h"

namespace velmor::http {

using Bytes = std::vector<std::uint8_t>;
// Header pairs as the page writes them or reads them: [name, value], in order.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---- records -----------------------------------------------------------------------------------

struct OutgoingBody {
    enum class Kind { none, text, stream };
    Kind kind = Kind::none;
    std::string text;                     // "text"
    std::optional<std::uint64_t> length;  // "stream": the length when known
};

struct Outgoing {
    std::uint32_t id = 0;
    std::string method;
    std::string url;
    Pairs headers;
    OutgoingBody body;
};

// Reads the request record from its object form or its array form; the error is the reader's text
// (for example "missing field `url`").
Result<Outgoing> read_outgoing(const nlohmann::json& j);
// The same for `json.get<Outgoing>()`: throws nlohmann::json::type_error carrying that text.
void from_json(const nlohmann::json& j, Outgoing& out);

struct Head {
    std::uint16_t status = 0;
    std::string reason;
    Pairs headers;
    std::string url;
    bool redirected = false;
    bool readable = false;
};

// The answer of http_request, its keys in the order status, reason, headers, url, redirected,
// readable (kept with ordered_json).
nlohmann::ordered_json to_ordered_json(const Head& head);
void to_json(nlohmann::json& j, const Head& head);
void to_json(nlohmann::ordered_json& j, const Head& head);

// ---- the registry -------------------------------------------------------------------------------

// A response body parked for http_read, with an error kept back for the next read.
struct ParkedBody {
    std::optional<std::string> error;
    net::Body stream;
};

struct Exchange {
    Exchange();

    runtime::CancellationToken token;
    // The write end of the request-body channel (room for one chunk).
    runtime::AsyncLocked<std::optional<runtime::Sender<Bytes>>> body_tx;
    // The read end, until a "stream" request takes it.
    std::mutex body_rx_lock;
    std::optional<runtime::Receiver<Bytes>> body_rx;
    runtime::AsyncLocked<std::optional<ParkedBody>> response;
    std::atomic<bool> finished{false};

    std::optional<runtime::Receiver<Bytes>> take_body_receiver();
    // Closes the channel when no request has taken it, so that a write waiting for room ends.
    void drop_body_receiver() { (void)take_body_receiver(); }

private:
    explicit Exchange(std::pair<runtime::Sender<Bytes>, runtime::Receiver<Bytes>> channel);
};

class Exchanges {
public:
    // The registered exchange, or a new one registered now.
    std::shared_ptr<Exchange> entry(std::uint32_t id);
    std::shared_ptr<Exchange> find(std::uint32_t id) const;
    std::shared_ptr<Exchange> remove(std::uint32_t id);
    // Removes the exchange only while it is the one registered under the id: a late command of
    // an exchange that was cleared never removes a newer exchange with the same id.
    void remove(std::uint32_t id, const std::shared_ptr<Exchange>& exchange);
    // Takes every exchange out and fires its token. Called when the main webview starts loading.
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Exchange>> map_;
};

// ---- commands ----------------------------------------------------------------------------------

void http_open(Exchanges& exchanges, std::uint32_t id);
void http_abort(Exchanges& exchanges, std::uint32_t id);
runtime::Task<Result<Head>> http_request(platform::App& app, Exchanges& exchanges, Settings& settings, Outgoing request);
// The same with the clients and the interface language at hand.
runtime::Task<Result<Head>> http_request(net::Net& net, Exchanges& exchanges, Language language, Outgoing request);
// A raw call: the chunk's bytes with the exchange id in the header "x-id".
runtime::Task<Result<bool>> http_write(Exchanges& exchanges, platform::Invocation call);
// Raw bytes: the batch followed by the flag byte (1: the body has ended).
runtime::Task<Result<Bytes>> http_read(Exchanges& exchanges, std::uint32_t id);

// ---- helpers -----------------------------------------------------------------------------------

struct RawChunk {
    std::uint32_t id = 0;
    Bytes bytes;
};
// Reads the id from the header "x-id" and copies the raw body: "missing x-id" or
// "expected raw bytes", the header looked at first.
Result<RawChunk> raw_chunk(const platform::Invocation& call);
// The same, taking the body's bytes out of the call instead of copying them.
Result<RawChunk> raw_chunk(platform::Invocation&& call);

// The page's header pairs as request headers: names lower-cased, reserved names dropped.
Result<net::Headers> headers(const Pairs& pairs);
// The web panel's origin when the page sent it as "origin" to one of the five account paths.
std::optional<std::string> panel_origin(const Pairs& pairs, net::urls::url_view url);
// Response headers for the page: grouped by name in first-arrival order, values read as
// Latin-1, "set-cookie" left out.
Pairs header_pairs(const net::Headers& headers);
// Adds "accept-language" with the interface language unless the page set one.
void language_header(net::Headers& headers, Language language);

}  // namespace velmor::http
