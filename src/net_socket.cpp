/*
 * Builds TLS connections for callers that speak HTTP/1.1 over them, directly or through an HTTP
 * proxy. SocketClient::create prepares one TLS context with the trusted authorities, and each
 * connect makes its stream from it. A connect goes through fixed stages: choose the proxy,
 * resolve, open TCP, tune the socket, tunnel if there is a proxy, then handshake. Each stage turns
 * its failure into a text and ends the attempt, and a timer races the whole sequence.
 */
#include "net_socket.h"

#include "ascii.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cctype>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>

namespace velmor::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Makes each Asio call return its error code as the first tuple element instead of throwing, so
// the stages below can name the step that failed.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// An explicit port wins; otherwise "wss" gives 443 and "http" gives 80. The scheme comparison is
// exact, in lower case.
std::uint16_t port_of(urls::url_view url) {
    if (url.has_port()) return url.port_number();
    auto s = url.scheme();
    return s == "https" || s == "wss" ? 443 : 80;
}

// "host:port" as a request target of CONNECT and as the Host header.
std::string authority_of(urls::url_view url) {
    return std::string(url.encoded_host()) + ":" + std::to_string(port_of(url));
}

// Socket options are best effort: a refused one leaves a working connection, so its error is
// dropped.
void tune(tcp::socket& socket, const ClientSettings& settings) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(settings.tcp_nodelay), ignored);
    keep_alive(socket.native_handle(), settings);
}

// Opens an HTTP CONNECT tunnel through the proxy connection to `target` ("host:port").
runtime::Task<Result<void>> tunnel(beast::tcp_stream& proxy, const std::string& target,
                                   const std::optional<std::string>& credentials, const std::string& user_agent) {
    http::request<http::empty_body> req{http::verb::connect, target, 11};
    req.insert("host", target);
    req.insert("user-agent", user_agent);
    // The credentials must arrive already in base64; connect encodes them.
    if (credentials) req.insert("proxy-authorization", "Basic " + *credentials);
    auto [wec, written] = co_await http::async_write(proxy, req, use_tuple);
    if (wec) co_return error(describe(Error("proxy error", Error(wec.message()))));
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // a successful CONNECT answer has no body
    auto [rec, read] = co_await http::async_read_header(proxy, buffer, parser, use_tuple);
    if (rec) co_return error(describe(Error("proxy error", Error(rec.message()))));
    // Any 2xx answer means the tunnel stands; 407, for example, ends the attempt with its number
    // and reason phrase in the error.
    unsigned status = parser.get().result_int();
    if (status < 200 || status > 299)
        co_return error(describe(Error("proxy error", Error("the proxy answered " + std::to_string(status) + " " +
                                                            std::string(reason_phrase(status))))));
    co_return Result<void>{};
}

std::string base64(std::string_view in) {
    // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock also writes a closing
    // NUL, hence the extra byte. For "u:" the buffer is 4 * (4 / 3) + 1 = 5 bytes, n is 4, and the
    // resize cuts the NUL, leaving "dTo=".
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

Result<std::shared_ptr<SocketClient>> SocketClient::create(const ClientSettings& settings) {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    tls->set_default_verify_paths(ec);
    if (ec) return error("the system's trust store cannot be read: " + ec.message());
    // These authorities add to the system's store rather than replace it. One unreadable entry
    // fails the whole creation.
    for (const auto& pem : settings.authorities) {
        tls->add_certificate_authority(asio::buffer(pem), ec);
        if (ec) return error("a trusted certificate authority cannot be read: " + ec.message());
    }
    return std::shared_ptr<SocketClient>(new SocketClient(settings, std::move(tls)));
}

runtime::Task<Result<std::unique_ptr<TlsStream>>> SocketClient::connect(const urls::url& url) {
    if (url.scheme() != "https" && url.scheme() != "wss")
        co_return error("the socket client connects over TLS only, not " + std::string(url.scheme()));

    // The whole of it under the connect time-out.
    auto open = [](SocketClient& self, urls::url url) -> runtime::Task<Result<std::unique_ptr<TlsStream>>> {
        // The closure captures nothing: the client and a copy of the URL are parameters, so they
        // stay valid in the coroutine's frame across its suspensions.
        auto ex = co_await asio::this_coro::executor;
        const auto& settings = self.settings_;
        std::string host = url.host_address();
        std::string target = authority_of(url);

        std::optional<std::string> proxy;
        if (settings.proxy) proxy = co_await runtime::blocking([&] { return settings.proxy(std::string(url.buffer())); });
        // Without a proxy the destination itself is dialled. A proxy replaces only these two
        // values: for host "api" and a proxy on port 3128, TCP goes to the proxy's 3128 while
        // target stays "api:443".
        std::string connect_host = host, connect_port = std::to_string(port_of(url));
        std::optional<std::string> credentials;
        if (proxy) {
            auto p = urls::parse_uri(*proxy);
            if (!p || !p->has_authority()) co_return error("invalid proxy url " + *proxy);
            if (ascii::lower(p->scheme()) != "http") co_return error("unsupported proxy scheme " + ascii::lower(p->scheme()));
            connect_host = p->host_address();
            connect_port = std::to_string(p->has_port() ? p->port_number() : 80);
            // A user without a password still gets the colon, as Basic credentials require.
            if (p->has_userinfo()) credentials = base64(p->user() + ":" + p->password());
        }

        tcp::resolver resolver(ex);
        // With a proxy only the proxy's name is resolved here; the destination's name travels in
        // the CONNECT request.
        auto [rec, endpoints] = co_await resolver.async_resolve(connect_host, connect_port, use_tuple);
        if (rec) co_return error(describe(Error("dns error", Error(rec.message()))));
        beast::tcp_stream tcp(ex);
        auto [cec, endpoint] = co_await tcp.async_connect(endpoints, use_tuple);
        if (cec) co_return error(describe(Error("tcp connect error", Error(cec.message()))));
        tune(tcp.socket(), settings);

        // The tunnel must stand before the TLS stream takes over the socket, because the handshake
        // has to reach the destination and not the proxy.
        if (proxy) {
            auto opened = co_await tunnel(tcp, target, credentials, settings.user_agent);
            if (!opened) co_return error(opened.error());
        }

        auto stream = std::make_unique<TlsStream>(std::move(tcp), *self.tls_);
        SSL* ssl = stream->native_handle();
        boost::system::error_code ignored;
        // SNI carries host names only, so an IP address is left out of it. This and the settings
        // below must precede the handshake that uses them.
        if (url.host_type() == urls::host_type::name) SSL_set_tlsext_host_name(ssl, host.c_str());
        stream->set_verify_mode(asio::ssl::verify_peer, ignored);
        // The certificate is checked against the URL's host, even when the socket leads to a
        // proxy.
        stream->set_verify_callback(asio::ssl::host_name_verification(host), ignored);
        // ALPN wants each name after its length: 8, then the 8 characters of "http/1.1". The
        // literal's closing NUL is not part of the list, so 9 bytes are passed.
        static const unsigned char alpn[] = "\x08http/1.1";
        SSL_set_alpn_protos(ssl, alpn, sizeof alpn - 1);
        auto [hec] = co_await stream->async_handshake(asio::ssl::stream_base::client, use_tuple);
        if (hec) co_return error(describe(Error("tls handshake error", Error(hec.message()))));
        co_return std::move(stream);
    };

    using namespace asio::experimental::awaitable_operators;
    // The first to finish cancels the other. An error returned by open also ends the race, since
    // it is an ordinary result and not an exception; index 1 means that the timer won.
    auto outcome = co_await (open(*this, url) || runtime::sleep(settings_.connect_timeout));
    if (outcome.index() == 1) co_return error("connection timed out");
    co_return std::get<0>(std::move(outcome));
}

}  // namespace velmor::net
