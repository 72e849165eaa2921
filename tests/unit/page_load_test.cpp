// A page load ends what the old page left open: its HTTP exchanges, its sockets and its unsaved flag.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app.h"
#include "config.h"
#include "http.h"
#include "net.h"
#include "peers/peers.h"
#include "peers/ws_peer.h"
#include "settings.h"
#include "socket.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "unsaved.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;

// Opens one request and one socket against local peers and sets the unsaved flag, then reports a
// page load and checks that each has ended. The app must hold the client and the three shared
// objects before the load, since on_page_load is given nothing but the app.
TEST(PageLoad, EndsExchangesSocketsAndTheUnsavedFlag) {
    config::install_context(config::build_context());
    test::HttpsPeer http_peer;
    test::WsPeer ws_peer;
    auto client = net::build_client("Velmor/0.1.0 (macOS)");
    // The client is set up for these two peers: their certificate authorities, their origins
    // joined by a line break, and no proxy in between.
    client.authorities = {http_peer.ca.pem, ws_peer.ca.pem};
    client.allowed_origins = http_peer.origins() + "\n" + ws_peer.origin();
    client.proxy = nullptr;
    test::TempDir dir;
    test::FakeApp app;
    app.manage(*net::build(client));
    auto exchanges = std::make_shared<http::Exchanges>();
    auto sockets = std::make_shared<socket::Sockets>();
    auto unsaved = std::make_shared<unsaved::Unsaved>();
    app.manage(exchanges);
    app.manage(sockets);
    app.manage(unsaved);
    Settings settings = Settings::load(dir / "settings.json");

    auto waiting = runtime::start(http::http_request(app, *exchanges, settings,
                                                     http::Outgoing{1, "GET", http_peer.url("/hang"), {}, {}}));
    auto events = std::make_shared<test::FakeChannel>();
    ASSERT_TRUE(socket::socket_open(app, *sockets, 2, ws_peer.url("tag=reload"), {}, events).ok());
    // Waits until the peer has seen the upgrade, so the load closes a connection that is really
    // open.
    ws_peer.wait_for("reload", "upgrade");
    unsaved->unsaved = true;
    std::this_thread::sleep_for(200ms);  // the request is on its way

    on_page_load(app);

    // Checked before get, which would otherwise block the whole run if the request were never
    // ended.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    auto head = waiting.get();
    EXPECT_EQ(head.ok() ? "" : head.error(), "aborted");
    // 1001 is the WebSocket code for an endpoint that is going away, so the peer sees a proper
    // close and not just a lost connection.
    EXPECT_EQ(ws_peer.wait_for("reload", "close")["close"], 1001);
    EXPECT_EQ(sockets->size(), 0u);
    EXPECT_EQ(exchanges->size(), 0u);
    EXPECT_FALSE(unsaved->unsaved.load());
}

}  // namespace
}  // namespace velmor
