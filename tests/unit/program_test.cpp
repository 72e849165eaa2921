// The program's owner: quitting while the page's reads, uploads and sockets are in flight ends
// every task before the objects they use go (run under AddressSanitizer to see it).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app.h"
#include "commands.h"
#include "http.h"
#include "net.h"
#include "peers/peers.h"
#include "peers/ws_peer.h"
#include "platform/main_loop.h"
#include "program.h"
#include "settings.h"
#include "socket.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

test::PageCall raw_write(std::uint32_t id, std::size_t size) {
    auto c = test::page_call("http_write");
    c.invocation.headers["x-id"] = std::to_string(id);
    c.invocation.payload = platform::Bytes(size, 'u');
    return c;
}

TEST(Program, QuitEndsEveryTaskBeforeTheObjectsGo) {
    test::HttpsPeer http;
    test::WsPeer ws;
    test::TempDir dir;

    auto program = std::make_unique<Program>();
    manage_run_state(*program);
    test::FakeApp app(program->objects());
    app.manage(std::make_shared<Settings>(Settings::load(dir / "settings.json")));
    auto settings = net::build_client("Velmor/0.1.0 (macOS)");
    settings.authorities = {http.ca.pem, ws.ca.pem};
    settings.allowed_origins = http.origin() + " " + ws.origin();
    settings.proxy = nullptr;
    app.manage(net::build(settings).value());
    std::weak_ptr<http::Exchanges> exchanges = app.objects().handle<http::Exchanges>();

    auto dispatch = [&app](test::PageCall& c) { ASSERT_TRUE(dispatch_command(app, c.invocation)); };

    // A read waiting for bytes that come only after ten seconds.
    // As the page sends them: read from JSON text, so the id is an unsigned integer.
    const auto request = [](int id, const std::string& method, const std::string& url, const json& body) {
        return json::parse(R"({"request":{"id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","url":")" +
                           url + R"(","headers":[],"body":)" + body.dump() + "}}");
    };
    auto head = test::page_call("http_request", request(1, "GET", http.url("/bytes?size=100&chunk=10&delay=10000"), {{"kind", "none"}}));
    dispatch(head);
    ASSERT_TRUE(head.responder->wait());
    ASSERT_TRUE(head.responder->value) << head.responder->rejection.value_or("");
    auto first = test::page_call("http_read", {{"id", 1}});
    dispatch(first);
    ASSERT_TRUE(first.responder->wait());
    auto read = test::page_call("http_read", {{"id", 1}});
    dispatch(read);

    // An upload whose body never ends: its request waits, and so does a write with no room.
    auto upload = test::page_call("http_request", request(2, "POST", http.url("/echo"), {{"kind", "stream"}, {"length", nullptr}}));
    dispatch(upload);
    std::vector<test::PageCall> writes;
    for (int i = 0; i < 4; ++i) {
        writes.push_back(raw_write(2, 1 << 20));
        dispatch(writes.back());
    }

    // An open socket.
    auto events = std::make_shared<test::FakeChannel>();
    ASSERT_TRUE(socket::socket_open(app, app.state<socket::Sockets>(), 3, ws.url("tag=quit"), {}, events).ok());
    ws.wait_for("quit", "upgrade");
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard g(events->lock);
            if (!events->messages.empty()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read.responder->answers, 0);
    EXPECT_EQ(upload.responder->answers, 0);
    ASSERT_GT(program->runtime().running_tasks(), 0u);

    const auto begun = std::chrono::steady_clock::now();
    program->end();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, Program::kTaskGrace + 1s);
    EXPECT_EQ(program->runtime().running_tasks(), 0u);
    EXPECT_TRUE(exchanges.expired()) << "released once no task holds it";

    EXPECT_EQ(read.responder->rejection, "aborted");
    EXPECT_EQ(upload.responder->rejection, "aborted");
    for (auto& w : writes) EXPECT_TRUE(w.responder->answers == 0 || w.responder->value) << "writes end quietly";
    EXPECT_EQ(ws.wait_for("quit", "close")["close"], 1001) << "the server hears that the page went away";

    // The main loop has ended: what is handed to it now is dropped, never run on this thread.
    auto held = std::make_shared<int>(0);
    bool ran = false;
    runtime::on_main([&ran, held] { ran = true; });
    platform::run_main_until([] { return false; }, 100ms);
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);

    program.reset();
}

}  // namespace
}  // namespace velmor
