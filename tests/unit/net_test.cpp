/*
 * Checks the network layer in two halves: the pure rules for URLs, origins, redirects, error texts
 * and proxies, then the HTTP and socket clients against local servers. The rule tests call free
 * functions and compare exact results. The client tests share a fixture that owns an HTTPS peer
 * and builds settings which trust its authority and allow its origins; a test changes its own copy
 * of those settings before it makes a client from them. HTTP requests run through a coroutine that
 * sends and then drains the body, and block_on drives it to the end, so assertions see a finished
 * answer or an error text.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "net.h"
#include "net_exchange.h"
#include "net_socket.h"
#include "peers/peers.h"
#include "platform/proxy.h"
#include "runtime/runtime.h"

namespace velmor::net {
namespace {

using runtime::block_on;
using runtime::Task;

// ---- the policy ---------------------------------------------------------------------------------

TEST(Policy, GateAdmitsOnlyTheApiOrigin) {
    // The list names the origin without a port, yet the cases with an explicit :443 must pass, so
    // both sides have to be compared with the default port filled in.
    const std::string list = "https://api.velmor.test";
    struct Case {
        std::string url;
        std::string outcome;  // "" when admitted, else the error text
    };
    // Two kinds of refusal are told apart: text that does not parse gives "invalid url", and a
    // parsed URL off the list gives "blocked" with its host. The port counts, so :8443 is blocked
    // although the host matches, and a data: URL has no host, which shows as "?".
    const std::vector<Case> cases = {
        {"https://api.velmor.test/v1/me", ""},
        {"wss://api.velmor.test/v1/realtime", ""},
        {"https://api.velmor.test:443/v1/me", ""},
        {"wss://api.velmor.test:443/v1/realtime", ""},
        {"https://API.Velmor.TEST/v1/me", ""},
        {"https://api.velmor.test:8443/v1/me", "blocked: api.velmor.test is not an Velmor host"},
        {"http://api.velmor.test/v1/me", "blocked: api.velmor.test is not an Velmor host"},
        {"ws://api.velmor.test/v1/realtime", "blocked: api.velmor.test is not an Velmor host"},
        {"https://other.test/v1/me", "blocked: other.test is not an Velmor host"},
        {"data:text/plain,hello", "blocked: ? is not an Velmor host"},
        {"/v1/me", "invalid url: relative URL without a base"},
        {"https://api.velmor.test:70000/", "invalid url: invalid port number"},
        {"https://api velmor.test/", "invalid url: invalid domain character"},
    };
    for (const auto& c : cases) {
        auto r = checked(c.url, list);
        EXPECT_EQ(r.ok() ? "" : r.error(), c.outcome) << c.url;
    }
}

TEST(Policy, AllowedOriginList) {
    // Dereferences the parse result unchecked, so it is fit for literals known to be valid.
    auto url = [](const char* text) { return *parse_url(text); };
    EXPECT_FALSE(is_allowed_origin("", url("https://a.test/")));
    const std::string two = "https://a.test\nhttps://b.test:8443";
    EXPECT_TRUE(is_allowed_origin(two, url("https://a.test/x")));
    EXPECT_TRUE(is_allowed_origin(two, url("wss://b.test:8443/x")));
    EXPECT_FALSE(is_allowed_origin(two, url("https://b.test/x")));
    // Any Unicode white space separates; pieces that are not origins are skipped.
    EXPECT_TRUE(is_allowed_origin("nonsense\u3000https://b.test:8443", url("https://b.test:8443/")));
    // U+0085 is a control character that Unicode also counts as white space, so a splitter that
    // knows ASCII spaces alone would miss the second origin.
    EXPECT_TRUE(is_allowed_origin("https://a.test\u0085https://b.test", url("https://b.test/")));
    // An overlong form of a space is ill-formed UTF-8, no separator.
    EXPECT_FALSE(is_allowed_origin("https://a.test\xC0\xA0https://b.test", url("https://b.test/")));
    // International names compare in their ASCII form.
    EXPECT_TRUE(is_allowed_origin("https://xn--bcher-kva.test", url("https://B\u00fccher.test/")));
    // The key is scheme, host and port, with wss folded into https. That is why one https entry in
    // a list also admits the realtime socket on the same host.
    EXPECT_EQ(origin_key(url("wss://a.test/x")), "https://a.test:443");
    EXPECT_EQ(origin_key(url("https://a.test:443/")), "https://a.test:443");
    EXPECT_EQ(origin_key(url("http://a.test/")), "http://a.test:80");
    EXPECT_EQ(origin_key(url("data:text/plain,x")), std::nullopt);
}

TEST(Policy, UrlsAreNormalisedAsABrowserDoes) {
    // Each pair is the input and its exact serialised form. In the first, the scheme and host are
    // lowered, the default port 443 goes, and /a/./b/../c shrinks to /a/c because ".." removes
    // "b". A "%" that starts no valid escape becomes %25, while %41 is kept as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"HTTPS://API.Example.COM:443/a/./b/../c?q=1", "https://api.example.com/a/c?q=1"},
        {"https://x.test", "https://x.test/"},
        {"  https://x.test/a\\b\t ", "https://x.test/a/b"},
        {"https://b\u00fccher.test/\u00e4", "https://xn--bcher-kva.test/%C3%A4"},
        // Characters a browser leaves raw or escapes in paths and queries are accepted.
        {"https://x.test/a|b?f=a|b c&g[]=1&h={2}&i=^`\"", "https://x.test/a%7Cb?f=a%7Cb%20c&g%5B%5D=1&h=%7B2%7D&i=%5E%60%22"},
        {"https://x.test/100%/%41", "https://x.test/100%25/%41"},
        {"https://[::1]:8443/x", "https://[::1]:8443/x"},
        {"wss://x.test:443", "wss://x.test/"},
        {"https://x.test/a/..", "https://x.test/"},
    };
    for (const auto& [in, out] : cases) {
        auto r = parse_url(in);
        // Has to be fatal, since the next check reads through the result and a failed parse holds
        // no URL.
        ASSERT_TRUE(r.ok()) << in << ": " << r.error();
        EXPECT_EQ(r->buffer(), out) << in;
    }
    auto base = *parse_url("https://x.test/a/b?q");
    // The last segment and the query of the base are dropped first, leaving /a/, and ".." then
    // climbs to the root, which gives /c%20d.
    EXPECT_EQ(resolve_reference(base, "../c d")->buffer(), "https://x.test/c%20d");
    EXPECT_EQ(resolve_reference(base, "//y.test/z")->buffer(), "https://y.test/z");
    EXPECT_EQ(resolve_reference(base, "HTTPS://Z.test")->buffer(), "https://z.test/");
}

TEST(Policy, RedirectRule) {
    const std::string list = "https://a.test";
    auto url = [](const char* text) { return *parse_url(text); };
    std::vector<urls::url> previous{url("https://a.test/0")};
    // The list of previous URLs starts with the first request, so at hop n it holds n entries.
    // Sizes 1 to 5 are let through; after the loop it holds 6 and the same target is refused.
    for (int hop = 1; hop <= 5; ++hop) {
        EXPECT_EQ(redirect_policy({302, url("https://a.test/next"), previous}, list), std::nullopt) << hop;
        previous.push_back(url("https://a.test/next"));
    }
    EXPECT_EQ(redirect_policy({302, url("https://a.test/next"), previous}, list), "too many redirects");
    std::vector<urls::url> first{url("https://a.test/0")};
    // The three targets differ from the allowed origin in host, scheme and port in turn, so each
    // part is shown to matter by itself.
    for (const char* off : {"https://b.test/", "http://a.test/", "https://a.test:8443/"})
        EXPECT_EQ(redirect_policy({307, url(off), first}, list), "redirect to a host outside of the app") << off;
}

TEST(Policy, DescribeJoinsCauses) {
    // Causes are joined from the outermost to the root, and an error without a cause gets no
    // trailing separator.
    EXPECT_EQ(describe(Error("top")), "top");
    EXPECT_EQ(describe(Error("top", Error("middle", Error("root")))), "top: middle: root");
}

TEST(Policy, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    // A status without a registered phrase yields an empty text rather than a placeholder.
    EXPECT_EQ(reason_phrase(299), "");
}

TEST(SystemProxy, EnvironmentIsHonoured) {
    setenv("https_proxy", "http://127.0.0.1:3128", 1);
    EXPECT_EQ(platform::proxies_for("https://example.test/").front(), "http://127.0.0.1:3128");
    // The proxy variable stays set here, so the direct answer can come only from the exception. It
    // also shows that the environment is read again on the second call.
    setenv("no_proxy", "example.test", 1);
    EXPECT_EQ(platform::proxies_for("https://example.test/").front(), "direct://");
    // The environment belongs to the whole process, so both variables are removed to keep them
    // from tests that run later.
    unsetenv("https_proxy");
    unsetenv("no_proxy");
}

// ---- the clients against a real server -----------------------------------------------------------

constexpr const char* kAgent = "Velmor/0.1.0 (macOS)";

class Clients : public testing::Test {
protected:
    // Starts from the settings the program builds for itself and adds what the local peer needs.
    // The proxy lookup is cleared so that a proxy configured on the machine cannot come between
    // client and peer; the proxy test puts its own lookup back.
    ClientSettings settings() {
        auto s = build_client(kAgent);
        s.authorities.push_back(peer.ca.pem);
        s.allowed_origins = peer.origins();
        s.proxy = nullptr;
        return s;
    }
    std::shared_ptr<ExchangeClient> exchange_client(ClientSettings s) { return *ExchangeClient::create(s); }

    static Request get(const std::string& url) { return Request{"GET", *parse_url(url), {}, {}}; }

    // Sends and reads the whole body.
    struct Answer {
        Response response;
        std::string body;
        std::string error;
        // Compares names exactly and returns the first match. An absent header and an empty one
        // both give "", so checks against "" cannot tell them apart.
        std::string header(const std::string& name) const {
            for (const auto& [n, v] : response.headers)
                if (n == name) return v;
            return "";
        }
        // Throws on a body that is not JSON, so a failed fetch with its empty body ends the test
        // here.
        nlohmann::json json() const { return nlohmann::json::parse(body); }
    };
    // Sends a request and blocks until the body has ended or failed. The client and request are
    // passed as parameters, not captured, because a coroutine keeps its parameters in its frame
    // while captures stay in the lambda object.
    static Answer fetch(ExchangeClient& client, Request request) {
        return block_on([](ExchangeClient& client, Request request) -> Task<Answer> {
            auto r = co_await client.send(std::move(request));
            if (!r) co_return Answer{{}, "", r.error()};
            Answer a{std::move(*r), "", ""};
            Bytes bytes;
            for (;;) {
                // The size is the largest std::size_t, so a take has no practical limit. Taking
                // comes before waiting, so data that is already there is used at once. If the body
                // breaks off midway, the answer carries both the bytes so far and the error.
                auto taken = a.response.body.take(bytes, std::size_t(-1));
                if (taken.end || taken.error) {
                    a.error = taken.error.value_or("");
                    break;
                }
                // Suspends until the body has something new; without it the loop would spin and
                // block the work that delivers the data.
                co_await a.response.body.ready(runtime::CancellationToken());
            }
            a.body.assign(bytes.begin(), bytes.end());
            co_return a;
        }(client, std::move(request)));
    }

    // The test framework builds a new fixture for each test, so each one gets its own peer.
    test::HttpsPeer peer;
};

TEST_F(Clients, HttpTwoWhenOfferedAndTheCommonHeaders) {
    auto client = exchange_client(settings());
    // The peer's /echo answers with a JSON account of the request as it arrived, which lets the
    // test read the protocol version and headers from the server's side.
    auto h2 = fetch(*client, get(peer.url("/echo"))).json();
    EXPECT_EQ(h2["version"], "2.0");
    auto h1 = fetch(*client, get(peer.http1_url("/echo"))).json();
    EXPECT_EQ(h1["version"], "1.1");
    std::map<std::string, std::string> sent;
    for (const auto& pair : h1["headers"]) {
        std::string name = pair[0];
        // HTTP/1.1 header names may come in any case, so they are lowered before lookup. The cast
        // to unsigned char is needed because std::tolower is undefined for negative values.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        sent[name] = pair[1];
    }
    EXPECT_EQ(sent["user-agent"], kAgent);
    EXPECT_EQ(sent["accept"], "*/*");
    EXPECT_EQ(sent["accept-encoding"], "gzip");
    // The counts are added, so a zero sum proves that none of the three was sent.
    EXPECT_EQ(sent.count("referer") + sent.count("cookie") + sent.count("expect"), 0u);
}

TEST_F(Clients, GzipIsDecodedAndItsHeadersLeftOut) {
    auto client = exchange_client(settings());
    auto a = fetch(*client, get(peer.url("/gzip?size=300000")));
    EXPECT_EQ(a.response.status, 200);
    ASSERT_EQ(a.body.size(), 300000u);
    // The expected body repeats the values 0 to 250. Sampling every 9973rd byte makes 31 checks,
    // and as 9973 % 251 is 184, the samples fall at different points of the pattern: 0, then 184,
    // and so on.
    for (std::size_t i = 0; i < a.body.size(); i += 9973) ASSERT_EQ(static_cast<unsigned char>(a.body[i]), i % 251) << i;
    EXPECT_EQ(a.header("content-encoding"), "");
    // The server's length would count the coded bytes and no longer fit the decoded body, so it is
    // dropped together with the coding.
    EXPECT_EQ(a.header("content-length"), "");
    EXPECT_EQ(a.header("x-accept-encoding"), "gzip");

    // A range request asks for no coding, and a coded answer to it stays coded.
    auto ranged = get(peer.url("/gzip?size=1000"));
    // The caller's own range header is what switches the coding off. A range counts bytes of the
    // coded form, so decoding would break its offsets.
    ranged.headers.emplace_back("range", "bytes=0-");
    auto r = fetch(*client, std::move(ranged));
    EXPECT_EQ(r.header("x-accept-encoding"), "");
    EXPECT_EQ(r.header("content-encoding"), "gzip");
    EXPECT_EQ(std::to_string(r.body.size()), r.header("content-length"));
}

TEST_F(Clients, RedirectsWithinTheOriginUpToFive) {
    auto client = exchange_client(settings());
    auto five = fetch(*client, get(peer.url("/redirect?n=4")));  // five redirects, the last to /echo
    EXPECT_EQ(five.error, "");
    // The response reports the URL that finally answered, not the one first asked for.
    EXPECT_EQ(five.response.url.buffer(), peer.url("/echo"));
    EXPECT_EQ(five.json()["method"], "GET");

    // One more step than above makes six redirects. The error names the URL whose redirect was
    // refused, here the last one, with n=0.
    auto six = fetch(*client, get(peer.url("/redirect?n=5")));
    EXPECT_EQ(six.error, "error following redirect for url (" + peer.url("/redirect?n=0&status=302") +
                             "): too many redirects");

    // Nothing has to listen on port 1, because the policy refuses the target before a connection
    // is tried.
    auto away = fetch(*client, get(peer.url("/redirect?to=https://localhost:1/echo")));
    EXPECT_TRUE(away.error.ends_with(": redirect to a host outside of the app")) << away.error;
}

TEST_F(Clients, RedirectMethodsAndBodies) {
    auto client = exchange_client(settings());
    auto post = [&](const std::string& path) {
        Request r{"POST", *parse_url(peer.url(path)), {{"content-type", "text/plain"}}, {}};
        r.body.kind = RequestBody::Kind::text;
        r.body.text = "payload";
        return fetch(*client, std::move(r));
    };
    auto see_other = post("/redirect?n=0&status=303").json();
    EXPECT_EQ(see_other["method"], "GET");
    EXPECT_EQ(see_other["body"]["length"], 0);
    // Names can be compared as they are, because HTTP/2 sends them in lower case.
    for (const auto& pair : see_other["headers"]) EXPECT_NE(pair[0], "content-type");

    // Unlike the 303 above, a 307 keeps the method and the body, so the text has to be sent a
    // second time.
    auto temporary = post("/redirect?n=0&status=307").json();
    EXPECT_EQ(temporary["method"], "POST");
    EXPECT_EQ(temporary["body"]["text"], "payload");

    // A streamed body cannot be sent twice: the 307 itself is the answer.
    auto [tx, rx] = runtime::make_slot<Bytes>();
    Request streamed{"POST", *parse_url(peer.url("/redirect?n=0&status=307")), {}, {}};
    streamed.body.kind = RequestBody::Kind::stream;
    // The receiver moves into the request and the sender is destroyed right after, so the stream
    // carries no bytes. What counts is its kind, not its content.
    streamed.body.stream.emplace(std::move(rx));
    { auto end = std::move(tx); }
    auto answered = fetch(*client, std::move(streamed));
    EXPECT_EQ(answered.response.status, 307);
}

TEST_F(Clients, TrustIsTheSystemStorePlusTheAddedAuthority) {
    auto s = settings();
    // Without the peer's authority the system store is all that is left, and the peer's
    // certificate does not chain to it.
    s.authorities.clear();
    auto untrusted = fetch(*exchange_client(s), get(peer.url("/echo")));
    EXPECT_TRUE(untrusted.error.starts_with("error sending request for url (" + peer.url("/echo") + "): ")) << untrusted.error;
    // The detail after the prefix comes from the TLS library and can differ between versions, so
    // one word of it is enough.
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;

    auto socket = *SocketClient::create(s);
    auto refused = block_on(socket->connect(*parse_url(peer.http1_url("/"))));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("tls handshake error: ")) << refused.error();
}

TEST_F(Clients, ThroughTheSystemProxy) {
    test::Tinyproxy proxy;
    auto s = settings();
    // Captures the proxy by reference, so the proxy object has to outlive the clients made from
    // these settings.
    s.proxy = [&](const std::string&) { return std::optional(proxy.url()); };
    auto a = fetch(*exchange_client(s), get(peer.url("/echo")));
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.json()["method"], "GET");
    EXPECT_EQ(a.header("content-type"), "application/json") << "the head is the server's, not the proxy's";
    // The proxy's log is the proof that the traffic took the tunnel, since a direct connection
    // would give the same answer.
    EXPECT_NE(proxy.log().find("CONNECT localhost:" + std::to_string(peer.port)), std::string::npos) << proxy.log();

    auto socket = *SocketClient::create(s);
    auto tunnelled = block_on(socket->connect(*parse_url(peer.http1_url("/"))));
    ASSERT_TRUE(tunnelled.ok()) << tunnelled.error();
    EXPECT_NE(proxy.log().find("CONNECT localhost:" + std::to_string(peer.http1_port)), std::string::npos);

    // A proxy that is not there fails the request; other kinds of proxy are refused.
    proxy.child->stop();
    // The same settings now point at a stopped proxy. The request has to fail, not fall back to a
    // direct connection.
    auto dead = fetch(*exchange_client(s), get(peer.url("/echo")));
    EXPECT_TRUE(dead.error.starts_with("error sending request for url")) << dead.error;
    s.proxy = [](const std::string&) { return std::optional<std::string>("socks5://127.0.0.1:1080"); };
    auto socks = block_on(SocketClient::create(s).value()->connect(*parse_url(peer.http1_url("/"))));
    EXPECT_EQ(socks.ok() ? "" : socks.error(), "unsupported proxy scheme socks5");
}

TEST_F(Clients, SocketClientOffersHttpOneOverTls) {
    auto socket = *SocketClient::create(settings());
    auto stream = block_on(socket->connect(*parse_url(peer.http1_url("/"))));
    ASSERT_TRUE(stream.ok()) << stream.error();
    // The library returns a pointer into its own connection state with a separate length and no
    // terminating zero, so the text must be built from both.
    const unsigned char* alpn = nullptr;
    unsigned alpn_len = 0;
    SSL_get0_alpn_selected((*stream)->native_handle(), &alpn, &alpn_len);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(alpn), alpn_len), "http/1.1");
}

TEST_F(Clients, SocketClientConnectTimesOut) {
    // A listener that never answers the TLS handshake.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the system picks a free one, and getsockname reads it back
    // below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes TCP connections for a listening socket even if accept is not called.
    // The client therefore gets past the connect and stalls in the TLS handshake.
    listen(s, 4);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    auto settings = this->settings();
    // Short enough to keep the test quick; the limit has to cover the handshake as well as the TCP
    // connect.
    settings.connect_timeout = std::chrono::milliseconds(300);
    auto client = *SocketClient::create(settings);
    auto r = block_on(client->connect(*parse_url("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/")));
    // Closed after the attempt has ended, since closing sooner would reset the connection and give
    // a different error.
    close(s);
    EXPECT_EQ(r.ok() ? "" : r.error(), "connection timed out");
}

}  // namespace
}  // namespace velmor::net
