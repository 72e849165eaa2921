// The socket client: an Asio connector for WebSocket upgrades. HTTP/1.1 over TLS (SNI, peer and
// host-name verification, ALPN "http/1.1"), through the system's HTTP proxy with a CONNECT
// tunnel, with keep-alive and no-delay, and redirects followed under the network policy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net.h"
#include "net_exchange.h"
#include "runtime/runtime.h"

namespace velmor::net {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// The final response to a GET sent over a connection of its own, with that connection.
struct Handshake {
    std::uint16_t status = 0;
    Headers headers;  // names in lower case, in arrival order
    urls::url url;    // of the last hop
    std::unique_ptr<TlsStream> stream;
    boost::beast::flat_buffer buffer;  // bytes that arrived after the head
};

class SocketClient {
public:
    static Result<std::shared_ptr<SocketClient>> create(const ClientSettings& settings);

    // A TLS connection to the URL's host and port, through the system's proxy when it names one.
    // Resolving, connecting, the tunnel and the TLS handshake together take at most the connect
    // time-out. Only https and wss URLs are connected. Errors are described texts.
    runtime::Task<Result<std::unique_ptr<TlsStream>>> connect(const urls::url& url);

    // Sends a GET for the URL with these headers (lower-case names, in order; the user agent is
    // added unless given) on a new connection and reads the response head. A redirect is followed
    // on a new connection under `redirect_policy`; any other status is answered, a 101 with the
    // upgraded connection ready for the WebSocket layer.
    runtime::Task<Result<Handshake>> get(urls::url url, const Headers& headers);

    const ClientSettings& settings() const { return settings_; }

private:
    SocketClient(ClientSettings settings, std::shared_ptr<boost::asio::ssl::context> tls)
        : settings_(std::move(settings)), tls_(std::move(tls)) {}
    ClientSettings settings_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace velmor::net
