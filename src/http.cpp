/*
 * Runs HTTP exchanges, each kept in a map under the id its caller supplies. http_request checks
 * and sends the request, answers with the head and parks the response body, which http_read then
 * hands out in batches; http_write feeds a streamed request body through the exchange's channel.
 * Open, request and abort create the exchange when it is absent, so an abort may come before its
 * request, while reads and writes only look it up. An abort fires the exchange's token, which
 * cancels the request and ends a read.
 */
#include "http.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "ascii.h"
#include "command_texts.h"
#include "config.h"

namespace velmor::http {

namespace {

// The limit handed to the stream for one read, 1048576 bytes; the flag byte that http_read appends
// comes on top.
constexpr std::size_t kBatchLimit = 1 << 20;

// Kept in lower case, because the lowered header name is compared with them. A listed header is
// skipped without an error; origin can return through panel_origin.
constexpr std::string_view kDropped[] = {"origin",     "referer",        "cookie",           "host",
                                         "connection", "content-length", "transfer-encoding", "accept-encoding"};

// Matched exactly against the encoded path, so a trailing slash or a different case does not
// match.
constexpr std::string_view kAccountPaths[] = {"/v1/auth/register", "/v1/auth/email/verify", "/v1/auth/email/resend",
                                              "/v1/auth/password/reset/request", "/v1/auth/password/reset/confirm"};

// An HTTP token (RFC 9110): the grammar of methods and header names.
bool is_token(std::string_view s) {
    // The test for empty is needed because all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return ascii::is_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Each Latin-1 byte is its own code point, so the upper half takes two UTF-8 bytes: 0xE9 gives
// 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- reading the request record ----

Error invalid(const nlohmann::json& j, std::string_view expected) {
    return error(commands::invalid_type(j, expected));
}

Result<std::string> read_string(const nlohmann::json& j) {
    if (!j.is_string()) return invalid(j, "a string");
    return j.get<std::string>();
}

Result<Pairs> read_pairs(const nlohmann::json& j) {
    if (!j.is_array()) return invalid(j, "a sequence");
    Pairs out;
    for (const auto& pair : j) {
        if (!pair.is_array()) return invalid(pair, "a tuple of size 2");
        if (pair.size() != 2) return error("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
        auto name = read_string(pair[0]);
        if (!name) return error(name.error());
        auto value = read_string(pair[1]);
        if (!value) return error(value.error());
        out.emplace_back(std::move(*name), std::move(*value));
    }
    return out;
}

// Two spellings are accepted: an object tagged by "kind", such as {"kind":"text","text":"hi"}, and
// an array with the tag first, such as ["text","hi"]. A stream's length may be null in both, but
// only the object may leave it out; body.length is then not set.
Result<OutgoingBody> read_body(const nlohmann::json& j) {
    auto unknown = [](const std::string& tag) {
        return error("unknown variant `" + tag + "`, expected one of `none`, `text`, `stream`");
    };
    OutgoingBody body;
    if (j.is_object()) {
        auto kind = j.find("kind");
        if (kind == j.end()) return error("missing field `kind`");
        auto tag = read_string(*kind);
        if (!tag) return error(tag.error());
        if (*tag == "none") return body;
        if (*tag == "text") {
            auto text = j.find("text");
            if (text == j.end()) return error("missing field `text`");
            auto value = read_string(*text);
            if (!value) return error(value.error());
            body.kind = OutgoingBody::Kind::text;
            body.text = std::move(*value);
            return body;
        }
        if (*tag == "stream") {
            body.kind = OutgoingBody::Kind::stream;
            auto length = j.find("length");
            if (length != j.end() && !length->is_null()) {
                auto n = commands::read_integer<std::uint64_t>(*length);
                if (!n) return error(n.error());
                body.length = *n;
            }
            return body;
        }
        return unknown(*tag);
    }
    if (j.is_array()) {
        if (j.empty()) return error("invalid length 0, expected tagged enum OutgoingBody");
        auto tag = read_string(j[0]);
        if (!tag) return error(tag.error());
        // The count includes the tag, so "text" and "stream" need 2 elements and "none" needs 1.
        auto expect_length = [&](std::size_t n) -> Result<void> {
            if (j.size() != n) return error("invalid length " + std::to_string(j.size()) + ", expected " + std::to_string(n) + " elements");
            return {};
        };
        if (*tag == "none") {
            if (auto r = expect_length(1); !r) return error(r.error());
            return body;
        }
        if (*tag == "text") {
            if (auto r = expect_length(2); !r) return error(r.error());
            auto value = read_string(j[1]);
            if (!value) return error(value.error());
            body.kind = OutgoingBody::Kind::text;
            body.text = std::move(*value);
            return body;
        }
        if (*tag == "stream") {
            if (auto r = expect_length(2); !r) return error(r.error());
            body.kind = OutgoingBody::Kind::stream;
            if (!j[1].is_null()) {
                auto n = commands::read_integer<std::uint64_t>(j[1]);
                if (!n) return error(n.error());
                body.length = *n;
            }
            return body;
        }
        return unknown(*tag);
    }
    return invalid(j, "tagged enum OutgoingBody");
}

}  // namespace

Result<Outgoing> read_outgoing(const nlohmann::json& j) {
    // This order is also the element order of the array form, and the indexes into values below
    // depend on it.
    static constexpr const char* keys[] = {"id", "method", "url", "headers", "body"};
    const nlohmann::json* values[5];
    if (j.is_object()) {
        // All keys are looked up before any value is read, so a missing "body" is reported ahead
        // of an id of the wrong type. Extra keys are ignored.
        for (int i = 0; i < 5; ++i) {
            auto it = j.find(keys[i]);
            if (it == j.end()) return error(std::string("missing field `") + keys[i] + "`");
            values[i] = &*it;
        }
    } else if (j.is_array()) {
        if (j.size() != 5) return error("invalid length " + std::to_string(j.size()) + ", expected struct Outgoing with 5 elements");
        for (int i = 0; i < 5; ++i) values[i] = &j[i];
    } else {
        return invalid(j, "struct Outgoing");
    }
    Outgoing out;
    auto id = commands::read_integer<std::uint32_t>(*values[0]);
    if (!id) return error(id.error());
    out.id = *id;
    auto method = read_string(*values[1]);
    if (!method) return error(method.error());
    out.method = std::move(*method);
    auto url = read_string(*values[2]);
    if (!url) return error(url.error());
    out.url = std::move(*url);
    auto headers = read_pairs(*values[3]);
    if (!headers) return error(headers.error());
    out.headers = std::move(*headers);
    auto body = read_body(*values[4]);
    if (!body) return error(body.error());
    out.body = std::move(*body);
    return out;
}

void from_json(const nlohmann::json& j, Outgoing& out) {
    auto r = read_outgoing(j);
    // The library's conversion hook returns nothing, so a failure can only be thrown. The caller's
    // object is assigned after success and is otherwise unchanged.
    if (!r) throw nlohmann::json::type_error::create(302, r.error(), &j);
    out = std::move(*r);
}

nlohmann::ordered_json to_ordered_json(const Head& head) {
    // Made an array at once, so that a head without headers gives [] and not null.
    nlohmann::ordered_json headers = nlohmann::ordered_json::array();
    for (const auto& [name, value] : head.headers) headers.push_back({name, value});
    nlohmann::ordered_json j;
    j["status"] = head.status;
    j["reason"] = head.reason;
    j["headers"] = std::move(headers);
    j["url"] = head.url;
    j["redirected"] = head.redirected;
    j["readable"] = head.readable;
    return j;
}

// Plain json sorts its keys, so the written order survives only in the ordered overload.
void to_json(nlohmann::json& j, const Head& head) { j = nlohmann::json(to_ordered_json(head)); }
void to_json(nlohmann::ordered_json& j, const Head& head) { j = to_ordered_json(head); }

// ---- the registry ----

Exchange::Exchange() : Exchange(runtime::make_slot<Bytes>()) {}

Exchange::Exchange(std::pair<runtime::Sender<Bytes>, runtime::Receiver<Bytes>> channel)
    : body_tx(std::optional(std::move(channel.first))), body_rx(std::move(channel.second)) {}

std::optional<runtime::Receiver<Bytes>> Exchange::take_body_receiver() {
    std::lock_guard g(body_rx_lock);
    std::optional<runtime::Receiver<Bytes>> out = std::move(body_rx);
    // A moved-from optional still counts as filled; the reset is what makes a second take come
    // back empty.
    body_rx.reset();
    return out;
}

std::shared_ptr<Exchange> Exchanges::entry(std::uint32_t id) {
    std::lock_guard g(lock_);
    // The lookup creates an empty pointer for a new id and fills it under the same lock, so
    // callers racing on one id share one exchange.
    auto& slot = map_[id];
    if (!slot) slot = std::make_shared<Exchange>();
    return slot;
}

std::shared_ptr<Exchange> Exchanges::find(std::uint32_t id) const {
    std::lock_guard g(lock_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
}

std::shared_ptr<Exchange> Exchanges::remove(std::uint32_t id) {
    std::lock_guard g(lock_);
    auto it = map_.find(id);
    if (it == map_.end()) return nullptr;
    auto out = std::move(it->second);
    map_.erase(it);
    return out;
}

// Removes the entry only while it is still this very exchange. If the id has been given to a newer
// one in the meantime, a late finisher of the old one leaves it in place.
void Exchanges::remove(std::uint32_t id, const std::shared_ptr<Exchange>& exchange) {
    std::lock_guard g(lock_);
    auto it = map_.find(id);
    if (it != map_.end() && it->second == exchange) map_.erase(it);
}

void Exchanges::clear() {
    // The map is emptied under the lock but the tokens fire after it is released, so whatever they
    // wake can use the registry.
    std::unordered_map<std::uint32_t, std::shared_ptr<Exchange>> taken;
    {
        std::lock_guard g(lock_);
        taken.swap(map_);
    }
    for (auto& [id, exchange] : taken) {
        exchange->token.fire();
        exchange->drop_body_receiver();
    }
}

std::size_t Exchanges::size() const {
    std::lock_guard g(lock_);
    return map_.size();
}

// ---- helpers ----

namespace {

// The exchange id of a raw call, from its header "x-id": an optional "+" and decimal digits, at
// most 4294967295. Checked before the body.
Result<std::uint32_t> raw_id(const platform::Invocation& call) {
    static const std::string name = "x-id";
    auto it = call.headers.find(name);
    if (it != call.headers.end()) {
        std::string_view v = it->second;
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        if (!v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            std::uint64_t n = 0;
            for (char c : v) {
                // The range is checked after each digit, so n cannot overflow 64 bits however long
                // the text is. "4294967296" passes the limit at its last digit and is refused,
                // while "+007" gives 7. A malformed id gets the same error as a missing one.
                n = n * 10 + static_cast<unsigned>(c - '0');
                if (n > 0xFFFFFFFFu) break;
            }
            if (n <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(n);
        }
    }
    return error("missing " + name);
}

}  // namespace

Result<RawChunk> raw_chunk(const platform::Invocation& call) {
    auto id = raw_id(call);
    if (!id) return error(id.error());
    const auto* bytes = std::get_if<platform::Bytes>(&call.payload);
    if (!bytes) return error("expected raw bytes");
    return RawChunk{*id, *bytes};
}

// Moves the bytes out of the call, where the overload above copies them.
Result<RawChunk> raw_chunk(platform::Invocation&& call) {
    auto id = raw_id(call);
    if (!id) return error(id.error());
    auto* bytes = std::get_if<platform::Bytes>(&call.payload);
    if (!bytes) return error("expected raw bytes");
    return RawChunk{*id, std::move(*bytes)};
}

Result<net::Headers> headers(const Pairs& pairs) {
    net::Headers out;
    for (const auto& [name, value] : pairs) {
        // The name is checked before the drop list, so a malformed name fails the request, while
        // the value of a dropped header is not looked at.
        if (!is_token(name)) return error("invalid HTTP header name");
        std::string key = ascii::lower(name);
        if (std::find(std::begin(kDropped), std::end(kDropped), key) != std::end(kDropped)) continue;
        bool bad = std::any_of(value.begin(), value.end(), [](char ch) {
            // char may be signed; without the cast, bytes from 0x80 up could be negative and be
            // refused as controls.
            auto c = static_cast<unsigned char>(ch);
            return (c < 0x20 && c != '\t') || c == 0x7F;
        });
        if (bad) return error("failed to parse header value");
        out.emplace_back(std::move(key), value);
    }
    return out;
}

// Finds an origin header, its name in any case, whose value equals the panel's origin exactly;
// others are passed over. The value is returned only for the account paths. In other cases the
// request goes out without an origin, since headers() drops the page's own.
std::optional<std::string> panel_origin(const Pairs& pairs, net::urls::url_view url) {
    const std::string panel = config::panel_origin();
    for (const auto& [name, value] : pairs) {
        if (!ascii::iequals(name, "origin") || value != panel) continue;
        std::string_view path = url.encoded_path();
        bool account = std::find(std::begin(kAccountPaths), std::end(kAccountPaths), path) != std::end(kAccountPaths);
        return account ? std::optional(panel) : std::nullopt;
    }
    return std::nullopt;
}

// Groups the values of a repeated name at its first place: a:1, b:2, a:3 comes out as a:1, a:3,
// b:2. The separate order list is needed because the hash map keeps none. Cookies being set are
// left out.
Pairs header_pairs(const net::Headers& headers) {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<std::string>> values;
    for (const auto& [name, value] : headers) {
        if (name == "set-cookie") continue;
        auto [it, fresh] = values.try_emplace(name);
        if (fresh) order.push_back(name);
        it->second.push_back(latin1_to_utf8(value));
    }
    Pairs out;
    for (const auto& name : order)
        for (auto& value : values[name]) out.emplace_back(latin1_to_utf8(name), std::move(value));
    return out;
}

void language_header(net::Headers& headers, Language language) {
    // Compared in lower case only, so this must run on names that headers() has already lowered. A
    // language the page chose itself stays.
    bool present = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "accept-language"; });
    if (!present) headers.emplace_back("accept-language", std::string(to_string(language)));
}

// ---- commands ----

void http_open(Exchanges& exchanges, std::uint32_t id) { (void)exchanges.entry(id); }

void http_abort(Exchanges& exchanges, std::uint32_t id) {
    // Uses entry and not find: an abort that comes first leaves a fired token for the later
    // request to meet.
    auto exchange = exchanges.entry(id);
    exchange->token.fire();
    exchange->drop_body_receiver();
    // The token fires before finished is read, the mirror image of http_request, so at least one
    // side removes the exchange. A request still running does it itself; one that has already
    // answered leaves it to this line. Should both do it, the second removal finds nothing.
    if (exchange->finished.load()) exchanges.remove(id, exchange);
}

namespace {

bool readable(std::string_view method, unsigned status) {
    // HTTP gives these answers no content, so no body is parked and the exchange can end with the
    // head.
    return method != "HEAD" && status != 101 && status != 204 && status != 205 && status != 304;
}

// From the URL gate to the parked body.
runtime::Task<Result<Head>> request_phase(net::Net& net, std::shared_ptr<Exchange> exchange, Language language,
                                         Outgoing request) {
    auto url = net.checked(request.url);
    if (!url) co_return error(url.error());
    if (!is_token(request.method)) co_return error("invalid HTTP method");
    // Read from the raw pairs, because headers() is about to drop the origin.
    auto origin = panel_origin(request.headers, *url);
    auto hdrs = headers(request.headers);
    if (!hdrs) co_return error(hdrs.error());
    if (origin) hdrs->emplace_back("origin", *origin);
    language_header(*hdrs, language);

    net::Request out{request.method, *url, std::move(*hdrs), {}};
    switch (request.body.kind) {
        case OutgoingBody::Kind::none: break;
        case OutgoingBody::Kind::text:
            out.body.kind = net::RequestBody::Kind::text;
            out.body.text = std::move(request.body.text);
            break;
        case OutgoingBody::Kind::stream:
            out.body.kind = net::RequestBody::Kind::stream;
            // The receiver can be taken once. It is absent when an earlier request took it or an
            // abort dropped it.
            out.body.stream = exchange->take_body_receiver();
            if (!out.body.stream) co_return error("the request body is already used");
            out.body.length = request.body.length;  // sent as Content-Length
            break;
    }

    auto response = co_await net.exchange_client->send(std::move(out));
    if (!response) co_return error(response.error());

    Head head;
    head.status = response->status;
    head.reason = std::string(net::reason_phrase(response->status));
    head.headers = header_pairs(response->headers);
    head.url = std::string(response->url.buffer());
    head.redirected = head.url != url->buffer();
    head.readable = readable(request.method, response->status);
    // Parked before the head is returned, so that the first http_read finds the body.
    if (head.readable) {
        auto parked = co_await exchange->response.lock();
        parked->emplace(ParkedBody{std::nullopt, std::move(response->body)});
    }
    co_return head;
}

}  // namespace

runtime::Task<Result<Head>> http_request(platform::App& app, Exchanges& exchanges, Settings& settings, Outgoing request) {
    // The language is taken when the command starts; the clients are held for the whole exchange.
    auto net = app.objects().handle<net::Net>();
    co_return co_await http_request(*net, exchanges, settings.language(), std::move(request));
}

runtime::Task<Result<Head>> http_request(net::Net& net, Exchanges& exchanges, Language language, Outgoing request) {
    // Copied out now, since the request is moved away below.
    auto id = request.id;
    auto exchange = exchanges.entry(id);

    auto outcome =
        co_await runtime::unless_cancelled(exchange->token, request_phase(net, exchange, language, std::move(request)));
    // The handshake with http_abort: finished is set before the token is looked at.
    exchange->finished.store(true);
    // With the receiver gone, a write still waiting for room wakes up and answers false.
    exchange->drop_body_receiver();
    // An empty outcome means the token cancelled the request. A success that crossed with an abort
    // is turned into "aborted" too, while a failure keeps its own text.
    Result<Head> result = !outcome || (outcome->ok() && exchange->token.fired()) ? Result<Head>(error("aborted"))
                                                                                 : std::move(*outcome);
    // A readable exchange stays in the map for http_read, which removes it at the end of the body
    // or on an error.
    if (!result || !result->readable) exchanges.remove(id, exchange);
    co_return result;
}

runtime::Task<Result<bool>> http_write(Exchanges& exchanges, platform::Invocation call) {
    auto chunk = raw_chunk(std::move(call));
    if (!chunk) co_return error(chunk.error());
    auto exchange = exchanges.find(chunk->id);
    if (!exchange) co_return false;

    auto tx = co_await exchange->body_tx.lock();  // held until the answer: one write at a time
    if (!*tx) co_return false;                     // the body was ended already
    if (!chunk->bytes.empty()) {
        auto& sender = **tx;
        // The retry below sends the same bytes, so it relies on a failed try_send leaving them in
        // place.
        if (sender.try_send(std::move(chunk->bytes))) co_return true;
        // Room, the receiver gone or the token fired, whichever comes first; only room sends.
        co_await sender.room(exchange->token);
        co_return !exchange->token.fired() && sender.try_send(std::move(chunk->bytes));
    }
    // The final empty write: wait until the request has taken the last chunk, then end the body.
    // The request may finish and let go of the body as soon as it has taken that chunk: what
    // counts is that it was taken, not that the request is still there.
    auto sender = std::move(**tx);
    // Emptying the slot makes later writes answer false. The sender now lives in this coroutine
    // and goes with it, which closes the channel.
    tx->reset();
    co_await sender.room();
    co_return sender.all_taken();
}

runtime::Task<Result<Bytes>> http_read(Exchanges& exchanges, std::uint32_t id) {
    // This pointer keeps the exchange alive while parked holds its lock, even after remove has
    // taken it out of the map.
    auto exchange = exchanges.find(id);
    if (!exchange) co_return error("aborted");
    auto parked = co_await exchange->response.lock();  // for the whole read
    if (!*parked) co_return error("the response has no body");
    auto& body = **parked;
    // An error held back by the previous read, which had data to deliver first.
    if (body.error) {
        auto text = std::move(*body.error);
        exchanges.remove(id, exchange);
        co_return error(text);
    }

    // Gather a batch: wait while nothing has arrived, the token looked at first; then take what
    // has arrived, up to the limit, without waiting.
    const auto& token = exchange->token;
    Bytes batch;
    net::Taken taken;
    for (;;) {
        // Tested before taking, so an abort wins over data that has already arrived.
        if (token.fired()) {
            taken.error = "aborted";
            break;
        }
        taken = body.stream.take(batch, kBatchLimit);
        // The wait below is reached only with an empty batch, so data in hand is never held back
        // for more.
        if (!batch.empty() || taken.end || taken.error) break;
        co_await body.stream.ready(token);
    }
    if (taken.error) {
        // With nothing gathered the error is answered now. Otherwise the data goes out first, and
        // the exchange stays in the map so that the next read can report the error.
        if (batch.empty()) {
            exchanges.remove(id, exchange);
            co_return error(*taken.error);
        }
        body.error = std::move(taken.error);  // for the next read
    }
    if (taken.end) exchanges.remove(id, exchange);
    // The last byte is a flag and not data: 1 when the body has ended, 0 when more may follow.
    // Three final bytes make a batch of 4 ending in 1, and an end without data is the single byte
    // 1.
    batch.push_back(taken.end ? 1 : 0);
    co_return batch;
}

}  // namespace velmor::http
