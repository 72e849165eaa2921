#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "net.h"
#include "peers/ws_peer.h"
#include "socket.h"
#include "support/fake_app.h"

namespace velmor::socket {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kAgent = "Velmor/0.1.0 (macOS)";

// The events as the page receives them, byte for byte.
std::string open_event(const std::string& protocol) { return R"({"protocol":")" + protocol + R"(","t":"open"})"; }
std::string text_event(const std::string& data) { return R"({"data":")" + data + R"(","t":"text"})"; }
std::string error_event(const std::string& message) { return R"({"message":")" + message + R"(","t":"error"})"; }
std::string close_event(int code, const std::string& reason) {
    return R"({"code":)" + std::to_string(code) + R"(,"reason":")" + reason + R"(","t":"close"})";
}
using Events = std::vector<std::string>;

// One socket as the page holds it.
struct PageSocket {
    std::uint32_t id;
    std::shared_ptr<test::FakeChannel> events;
    Result<void> answer;

    Events received() const {
        std::lock_guard g(events->lock);
        return events->messages;
    }
    // Waits until `n` events have come (or the limit has passed) and answers them all.
    Events wait(std::size_t n, std::chrono::milliseconds limit = 20s) const {
        auto end = std::chrono::steady_clock::now() + limit;
        while (received().size() < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return received();
    }
    // Waits for the close event, always the last.
    Events until_closed(std::chrono::milliseconds limit = 20s) const {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto got = received();
            if ((!got.empty() && got.back().find(R"("t":"close")") != std::string::npos) ||
                std::chrono::steady_clock::now() >= end)
                return got;
            std::this_thread::sleep_for(5ms);
        }
    }
};

class Bridge : public testing::Test {
protected:
    void SetUp() override { start(settings()); }

    // Every socket that passed the gate ended with exactly one close event, its last.
    void TearDown() override {
        for (const auto& s : opened) {
            if (!s.answer) continue;
            auto got = s.received();
            int closes = 0;
            for (const auto& e : got) closes += e.find(R"("t":"close")") != std::string::npos;
            EXPECT_EQ(closes, 1) << "socket " << s.id;
            EXPECT_TRUE(!got.empty() && got.back().find(R"("t":"close")") != std::string::npos) << "socket " << s.id;
        }
        EXPECT_EQ(sockets.size(), 0u);
    }

    net::ClientSettings settings() {
        auto s = net::build_client(kAgent);
        s.authorities.push_back(peer.ca.pem);
        s.allowed_origins = peer.origin();
        s.proxy = nullptr;
        return s;
    }
    // A fresh application handle whose Net was built with these settings.
    void start(const net::ClientSettings& s) {
        app = std::make_unique<test::FakeApp>();
        app->manage(net::build(s).value());
    }

    PageSocket open(std::uint32_t id, const std::string& url, std::vector<std::string> protocols = {}) {
        auto events = std::make_shared<test::FakeChannel>();
        auto answer = socket_open(*app, sockets, id, url, std::move(protocols), events);
        opened.push_back({id, events, answer});
        return opened.back();
    }

    test::WsPeer peer;
    Sockets sockets;
    std::unique_ptr<test::FakeApp> app;
    std::vector<PageSocket> opened;
};

// What the page does after socket_open; `tag` names the connection at the server.
using Drive = std::function<void(const PageSocket&, const std::string& tag)>;

TEST_F(Bridge, Scenarios) {
    // Closes once `n` events have come.
    const auto close_after = [this](std::size_t n, std::uint16_t code, std::string reason) -> Drive {
        return [this, n, code, reason](const PageSocket& s, const std::string&) {
            s.wait(n);
            socket_close(sockets, s.id, code, reason);
        };
    };
    const auto when_upgrading = [this](std::function<void(const PageSocket&)> act) -> Drive {
        return [this, act](const PageSocket& s, const std::string& tag) {
            peer.wait_for(tag, "upgrade");
            act(s);
        };
    };
    const std::string off_origin = "https://127.0.0.1:" + std::to_string(peer.port) + "/v1/realtime";

    struct Scenario {
        std::string tag;
        std::string query;  // the server's behaviour
        std::vector<std::string> protocols;
        Drive page;
        Events events;
        std::optional<json> server_saw;  // the Close the server received: {code, reason}
    };
    const std::vector<Scenario> scenarios = {
        // Text sent while connecting is dropped; no frame ever carries it.
        {"early-text", "delay=300", {},
         [this](const PageSocket& s, const std::string&) {
             socket_send(sockets, s.id, "early");
             s.wait(1);
             socket_send(sockets, s.id, "late ✓");
             s.wait(2);
             socket_close(sockets, s.id, 1000, "");
         },
         {open_event(""), text_event("late ✓"), close_event(1000, "")},
         json{1000, ""}},
        // A Close while connecting drops the handshake: no error, one close 1006.
        {"close-connecting", "hang", {},
         when_upgrading([this](const PageSocket& s) { socket_close(sockets, s.id, 1000, "bye"); }),
         {close_event(1006, "")}, std::nullopt},
        // The page-load reset while connecting ends the socket the same way.
        {"reset-connecting", "hang", {}, when_upgrading([this](const PageSocket&) { sockets.clear(); }),
         {close_event(1006, "")}, std::nullopt},
        {"status-200", "status=200", {}, nullptr,
         {error_event("the server answered 200 OK"), close_event(1006, "")}, std::nullopt},
        {"status-299", "status=299", {}, nullptr,
         {error_event("the server answered 299 <unknown status code>"), close_event(1006, "")}, std::nullopt},
        {"wrong-accept", "accept=wrong", {}, nullptr,
         {error_event("the server answered with a wrong accept key"), close_event(1006, "")}, std::nullopt},
        // Subprotocols: offered and chosen, offered and none, another one, one never offered, none.
        {"protocol-chosen", "protocol=velmor.v1", {"velmor.v1"}, close_after(1, 1000, ""),
         {open_event("velmor.v1"), close_event(1000, "")}, json{1000, ""}},
        {"protocol-missing", "", {"velmor.v1"}, nullptr,
         {error_event("unexpected subprotocol "), close_event(1006, "")}, std::nullopt},
        {"protocol-other", "protocol=b", {"a"}, nullptr,
         {error_event("unexpected subprotocol b"), close_event(1006, "")}, std::nullopt},
        {"protocol-unoffered", "protocol=x", {}, nullptr,
         {error_event("unexpected subprotocol x"), close_event(1006, "")}, std::nullopt},
        {"protocol-none", "", {}, close_after(1, 1000, ""), {open_event(""), close_event(1000, "")}, json{1000, ""}},
        // The server closes: its code and reason unchanged; a Close without payload is 1005. The
        // WebSocket layer answers with the server's code (1000 for none) and no reason.
        {"server-close", "close=4001&reason=going%20away", {}, nullptr,
         {open_event(""), close_event(4001, "going away")}, json{4001, ""}},
        {"server-close-empty", "close=empty", {}, nullptr, {open_event(""), close_event(1005, "")}, json{1000, ""}},
        // The server drops the connection without a Close: the stream ended, no error.
        {"server-drop", "drop", {},
         [this](const PageSocket& s, const std::string&) {
             s.wait(1);
             socket_send(sockets, s.id, "x");
         },
         {open_event(""), close_event(1006, "")}, json{1006, ""}},
        // The page closes; the server answers with the same code and reason.
        {"page-close", "", {}, close_after(1, 1000, "done"), {open_event(""), close_event(1000, "done")},
         json{1000, "done"}},
        // A Close frame holds at most 123 bytes of reason: a longer one is cut at a character.
        {"long-reason", "", {}, close_after(1, 4000, std::string(122, 'r') + "é"),
         {open_event(""), close_event(4000, std::string(122, 'r'))}, json{4000, std::string(122, 'r')}},
        // A binary frame reaches the page as exactly its bytes.
        {"binary", "binary=00ff41", {}, close_after(2, 1000, ""),
         {open_event(""), std::string("\x00\xff\x41", 3), close_event(1000, "")}, json{1000, ""}},
        // The page has gone (a reload empties the registry): the server gets 1001 with no reason.
        {"page-gone", "", {},
         [this](const PageSocket& s, const std::string&) {
             s.wait(1);
             sockets.clear();
         },
         {open_event(""), close_event(1001, "")}, json{1001, ""}},
        // Redirects of the upgrade: within the origin followed, off it refused.
        {"redirect-in", "redirect=/v1/realtime%3Ftag%3Dredirect-in-2", {}, close_after(1, 1000, ""),
         {open_event(""), close_event(1000, "")}, std::nullopt},
        {"redirect-off", "redirect=" + off_origin, {}, nullptr,
         {error_event("error following redirect for url (https://localhost:" + std::to_string(peer.port) +
                      "/v1/realtime?redirect=" + off_origin +
                      "&tag=redirect-off): redirect to a host outside of the app"),
          close_event(1006, "")},
         std::nullopt},
    };

    for (std::uint32_t i = 0; i < scenarios.size(); ++i) {
        const auto& c = scenarios[i];
        SCOPED_TRACE(c.tag);
        auto query = c.query.empty() ? "tag=" + c.tag : c.query + "&tag=" + c.tag;
        auto s = open(100 + i, peer.url(query), c.protocols);
        ASSERT_TRUE(s.answer.ok()) << s.answer.error();
        if (c.page) c.page(s, c.tag);
        EXPECT_EQ(s.until_closed(), c.events);
        if (c.server_saw) {
            auto saw = peer.wait_for(c.tag, "close");
            EXPECT_EQ((json{saw["close"], saw["reason"]}), *c.server_saw);
        }
        // Whatever the ending, the connection is gone.
        peer.wait_for(c.tag, "gone");
    }
    EXPECT_TRUE(peer.seen("early-text", "text") == std::vector<json>{"late ✓"});
    peer.wait_for("redirect-in-2", "gone");
}

// The upgrade request: the explicit port in Host, the user agent, the offered subprotocols in the
// page's order; the server's choice among them opens the socket.
TEST_F(Bridge, TheUpgradeRequest) {
    auto s = open(1, peer.url("protocol=b&tag=upgrade"), {"velmor.v1", "b"});
    EXPECT_EQ(s.wait(1), Events{open_event("b")});
    auto upgrade = peer.wait_for("upgrade", "upgrade")["upgrade"];
    std::map<std::string, std::string> sent;
    for (const auto& pair : upgrade["headers"]) {
        std::string name = pair[0];
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        sent[name] = pair[1];
    }
    EXPECT_EQ(sent["host"], "localhost:" + std::to_string(peer.port));
    EXPECT_EQ(sent["user-agent"], kAgent);
    EXPECT_EQ(sent["sec-websocket-protocol"], "velmor.v1, b");
    EXPECT_EQ(sent["sec-websocket-version"], "13");
    EXPECT_EQ(sent["upgrade"], "websocket");
    socket_close(sockets, 1, 1000, "");
    EXPECT_EQ(s.until_closed().back(), close_event(1000, ""));
}

// Only the API origin passes; a refused URL makes no entry, starts nothing and sends nothing.
TEST_F(Bridge, TheGateRefusesOtherOrigins) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wss://elsewhere.test/v1/realtime", "blocked: elsewhere.test is not an Velmor host"},
        {"ws://localhost:" + std::to_string(peer.port) + "/v1/realtime", "blocked: localhost is not an Velmor host"},
        {"wss://localhost:1/v1/realtime", "blocked: localhost is not an Velmor host"},
        {"/v1/realtime", "invalid url: relative URL without a base"},
    };
    for (const auto& [url, text] : cases) {
        auto s = open(9, url + "?tag=refused");
        EXPECT_EQ(s.answer.ok() ? "" : s.answer.error(), text) << url;
        EXPECT_TRUE(s.received().empty()) << url;
        EXPECT_EQ(sockets.size(), 0u) << url;
    }
    // Commands for a socket that does not exist are ignored.
    socket_send(sockets, 9, "x");
    socket_close(sockets, 9, 1000, "");
    // The server has seen nothing: the next thing it reports is a later, admitted socket.
    auto later = open(10, peer.url("tag=later"));
    EXPECT_EQ(later.wait(1), Events{open_event("")});
    EXPECT_EQ(peer.wait_for("later", "upgrade").value("tag", ""), "later");
    EXPECT_EQ(peer.reports.size(), 1u);
    socket_close(sockets, 10, 1000, "");
    later.until_closed();
}

// A transport failure of the handshake reaches the page as the described error.
TEST_F(Bridge, NobodyListening) {
    auto s = settings();
    int port = test::free_port();
    std::string url = "wss://localhost:" + std::to_string(port) + "/v1/realtime";
    s.allowed_origins += " https://localhost:" + std::to_string(port);
    start(s);
    auto socket = open(1, url);
    auto events = socket.until_closed();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind(R"({"message":"error sending request for url (https://localhost:)" + std::to_string(port) +
                                  "/v1/realtime): tcp connect error: ",
                              0),
              0u)
        << events[0];
    EXPECT_EQ(events[1], close_event(1006, ""));
}

// A second socket_open with the same id: the first socket closes as if its page had gone, the
// second takes the id over and keeps working after the first has ended.
TEST_F(Bridge, SameIdTwice) {
    auto first = open(7, peer.url("tag=first"));
    EXPECT_EQ(first.wait(1), Events{open_event("")});
    auto second = open(7, peer.url("tag=second"));
    EXPECT_EQ(first.until_closed(), (Events{open_event(""), close_event(1001, "")}));
    auto saw = peer.wait_for("first", "close");
    EXPECT_EQ((json{saw["close"], saw["reason"]}), (json{1001, ""}));
    EXPECT_EQ(second.wait(1), Events{open_event("")});
    socket_send(sockets, 7, "still here");
    second.wait(2);
    socket_close(sockets, 7, 1000, "");
    EXPECT_EQ(second.until_closed(), (Events{open_event(""), text_event("still here"), close_event(1000, "")}));
}

// The connection goes through the system's HTTP proxy with a CONNECT tunnel.
TEST_F(Bridge, ThroughTheProxy) {
    test::Tinyproxy proxy;
    auto s = settings();
    s.proxy = [&](const std::string&) { return std::optional(proxy.url()); };
    start(s);
    auto socket = open(1, peer.url("tag=proxied"));
    EXPECT_EQ(socket.wait(1), Events{open_event("")});
    socket_send(sockets, 1, "via proxy");
    socket.wait(2);
    socket_close(sockets, 1, 1000, "");
    EXPECT_EQ(socket.until_closed(), (Events{open_event(""), text_event("via proxy"), close_event(1000, "")}));
    EXPECT_NE(proxy.log().find("CONNECT localhost:" + std::to_string(peer.port)), std::string::npos) << proxy.log();
}

// Many sockets at once in one process, each with its own conversation, all closing cleanly.
TEST_F(Bridge, TwoHundredSocketsAtOnce) {
    constexpr std::uint32_t n = 200;
    std::vector<PageSocket> all;
    for (std::uint32_t id = 1; id <= n; ++id) all.push_back(open(id, peer.url("n=" + std::to_string(id))));
    for (const auto& s : all) ASSERT_EQ(s.wait(1, 60s), Events{open_event("")}) << s.id;
    EXPECT_EQ(sockets.size(), n);
    for (const auto& s : all) socket_send(sockets, s.id, "socket " + std::to_string(s.id));
    for (const auto& s : all) s.wait(2, 60s);
    for (const auto& s : all) socket_close(sockets, s.id, 1000, "");
    for (const auto& s : all)
        EXPECT_EQ(s.until_closed(60s),
                  (Events{open_event(""), text_event("socket " + std::to_string(s.id)), close_event(1000, "")}));
}

// The two time limits: slow by nature (30 and 5 seconds), a group of their own that runs with
// the rest.
using SlowBridge = Bridge;

TEST_F(SlowBridge, HandshakeLimit) {
    auto begun = std::chrono::steady_clock::now();
    auto s = open(1, peer.url("hang&tag=hang"));
    EXPECT_EQ(s.until_closed(60s), (Events{error_event("handshake timed out"), close_event(1006, "")}));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 30s);
    peer.wait_for("hang", "gone");
}

TEST_F(SlowBridge, UnansweredClose) {
    auto s = open(1, peer.url("silent&tag=silent"));
    EXPECT_EQ(s.wait(1), Events{open_event("")});
    auto begun = std::chrono::steady_clock::now();
    socket_close(sockets, 1, 1000, "");
    EXPECT_EQ(s.until_closed(30s), (Events{open_event(""), close_event(1006, "")}));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 5s);
    peer.wait_for("silent", "gone");
}

}  // namespace
}  // namespace velmor::socket
