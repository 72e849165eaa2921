// The network policy: where the page's traffic may go (one origin), how redirects are followed,
// how network errors read, and the two HTTP clients that carry the traffic.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "result.h"

namespace velmor::net {

namespace urls = boost::urls;

// ---- errors ----------------------------------------------------------------------------------

// A network error with the chain of errors that caused it.
class Error {
public:
    explicit Error(std::string text) : text_(std::move(text)) {}
    Error(std::string text, Error cause)
        : text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    const std::string& text() const { return text_; }
    const Error* cause() const { return cause_.get(); }

private:
    std::string text_;
    std::shared_ptr<const Error> cause_;
};

// The error's text followed by each cause's, joined by ": ".
std::string describe(const Error& error);

// ---- URLs and origins -------------------------------------------------------------------------

// Parses an absolute URL and normalises it as a browser would: scheme and host in lower case,
// international host names in their ASCII form, the scheme's default port dropped, dot segments
// removed, an empty path of a web scheme written "/". Characters a browser leaves raw in paths and
// queries (and those it escapes) are accepted and percent-encoded. The error is the description.
Result<urls::url> parse_url(std::string_view text);
// parse_url's error for a text without a scheme.
inline constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";

// Resolves a reference (a Location header, say) against a URL; the result normalised as by
// parse_url. None when it does not parse.
std::optional<urls::url> resolve_reference(const urls::url& base, std::string_view reference);

// "scheme://host:port" with ws/wss mapped to http/https and the default port filled in; none for
// other schemes or a URL without a host.
std::optional<std::string> origin_key(urls::url_view url);

// Whether the URL's origin is one of the white-space separated origins of `list`.
bool is_allowed_origin(std::string_view list, urls::url_view url);

// The allowed-origin list of this build: the API server's origin.
const std::string& allowed_origins();

// The gate for every URL from the page: the parsed URL, or "invalid url: …" / "blocked: …".
Result<urls::url> checked(std::string_view url);
Result<urls::url> checked(std::string_view url, std::string_view allowed);

struct RedirectAttempt {
    std::uint16_t status;
    const urls::url& next;                  // the resolved Location
    const std::vector<urls::url>& previous;  // every URL requested in this chain, the first included
};

// None: follow. Otherwise the text of the stop.
std::optional<std::string> redirect_policy(const RedirectAttempt& attempt);
std::optional<std::string> redirect_policy(const RedirectAttempt& attempt, std::string_view allowed);

// The standard reason phrase of a status code, "" for a code without one.
std::string_view reason_phrase(unsigned status);

// ---- the two clients ----------------------------------------------------------------------------

// The proxy URL for a request URL ("http://host:port"), or none for a direct connection.
using ProxyLookup = std::function<std::optional<std::string>(const std::string& url)>;

// The settings both clients share.
struct ClientSettings {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
    std::chrono::seconds pool_idle_timeout{60};
    std::chrono::seconds tcp_keepalive{30};
    // Probes after the idle time: a dead peer is noticed about 40 seconds after it went silent.
    // This stands in for HTTP/2 pings (every 20 s, 10 s to answer), which libcurl cannot send
    // here; it watches idle and HTTP/1.1 connections the same way.
    std::chrono::seconds tcp_keepalive_interval{5};
    int tcp_keepalive_count = 2;
    bool tcp_nodelay = true;
    // The origins redirects may lead to.
    std::string allowed_origins = net::allowed_origins();
    // Certificate authorities (PEM) trusted in addition to the system's trust store: the
    // development authority in development builds; tests add their own.
    std::vector<std::string> authorities;
    // The system's proxy settings.
    ProxyLookup proxy;
};

// Turns on TCP keep-alive on a connected socket with the settings' idle time, interval and count.
void keep_alive(int fd, const ClientSettings& settings);

// The common settings with the given user agent.
ClientSettings build_client(const std::string& user_agent);

class ExchangeClient;
class SocketClient;

// The two clients of the program, registered once by the setup hook.
class Net {
public:
    Net(std::shared_ptr<ExchangeClient> exchange, std::shared_ptr<SocketClient> socket)
        : exchange_client(std::move(exchange)), socket_client(std::move(socket)) {}

    // The gate with the allowed origins these clients were built with.
    Result<urls::url> checked(std::string_view url) const;

    const std::shared_ptr<ExchangeClient> exchange_client;
    const std::shared_ptr<SocketClient> socket_client;
};

// Builds the exchange client (HTTP/1.1 and HTTP/2) and the socket client (HTTP/1.1) from the
// common settings.
Result<std::shared_ptr<Net>> build(const std::string& user_agent);
Result<std::shared_ptr<Net>> build(const ClientSettings& settings);

}  // namespace velmor::net
