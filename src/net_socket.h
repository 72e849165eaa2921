// The socket client: an Asio connector for WebSocket upgrades. HTTP/1.1 over TLS (SNI, peer and
// host-name verification, ALPN "http/1.1"), through the system's HTTP proxy with a CONNECT
// tunnel, with keep-alive and no-delay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net.h"
#include "net_exchange.h"
#include "runtime/runtime.h"

namespace velmor::net {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

class SocketClient {
public:
    static Result<std::shared_ptr<SocketClient>> create(const ClientSettings& settings);

    // A TLS connection to the URL's host and port, through the system's proxy when it names one.
    // Resolving, connecting, the tunnel and the TLS handshake together take at most the connect
    // time-out. Only https and wss URLs are connected. Errors are described texts.
    runtime::Task<Result<std::unique_ptr<TlsStream>>> connect(const urls::url& url);

    const ClientSettings& settings() const { return settings_; }

private:
    SocketClient(ClientSettings settings, std::shared_ptr<boost::asio::ssl::context> tls)
        : settings_(std::move(settings)), tls_(std::move(tls)) {}
    ClientSettings settings_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace velmor::net
