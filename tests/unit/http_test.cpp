/*
 * Checks how a page's HTTP calls are decoded, filtered and carried out, first with pure functions
 * and then with the commands against a local HTTPS server. A request record becomes a method, URL,
 * filtered headers and body, and the commands share a registry of exchanges keyed by ids the page
 * picks. A streamed upload opens its exchange first, then runs the request while writes feed it,
 * an empty write marking the end. Once the head arrives, a readable exchange stays registered and
 * reads return batches whose last byte is an end flag. Reading to the end, an error, an abort or a
 * reload removes the exchange.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <future>
#include <thread>

#include "config.h"
#include "http.h"
#include "net.h"
#include "peers/peers.h"
#include "runtime/runtime.h"
#include "settings.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace velmor::http {
namespace {

using namespace std::chrono_literals;
using runtime::block_on;
using runtime::start;
using nlohmann::json;

// ---- records and helpers, without the network -----------------------------------------------------

TEST(Outgoing, ObjectAndArrayForms) {
    // Unknown keys such as "extra" are ignored, and a repeated header name stays as two pairs in
    // their order.
    auto object = read_outgoing(json::parse(R"({"id": 7, "method": "POST", "url": "https://a.test/x",
        "headers": [["a", "1"], ["a", "2"]], "body": {"text": "hi", "kind": "text"}, "extra": true})"));
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(object->id, 7u);
    EXPECT_EQ(object->headers, (Pairs{{"a", "1"}, {"a", "2"}}));
    EXPECT_EQ(object->body.kind, OutgoingBody::Kind::text);
    EXPECT_EQ(object->body.text, "hi");

    // The array form lists the fields in fixed order: id, method, url, headers, body. 4294967295
    // is the largest id that fits in 32 bits.
    auto array = read_outgoing(json::parse(R"([4294967295, "PUT", "https://a.test/", [], ["stream", 12]])"));
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(array->id, 4294967295u);
    EXPECT_EQ(array->body.kind, OutgoingBody::Kind::stream);
    EXPECT_EQ(array->body.length, 12u);

    // A missing length and a null one both mean unknown. The order of keys does not matter, but
    // the array form must spell out both elements, null included.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> streams = {
        {R"({"kind": "stream"})", std::nullopt},
        {R"({"kind": "stream", "length": null})", std::nullopt},
        {R"({"length": 5, "kind": "stream"})", 5},
        {R"(["stream", null])", std::nullopt},
    };
    for (const auto& [body, length] : streams) {
        auto r = read_outgoing(json::parse(R"({"id": 1, "method": "GET", "url": "u", "headers": [], "body": )" + body + "}"));
        ASSERT_TRUE(r.ok()) << body << ": " << r.error();
        EXPECT_EQ(r->body.length, length) << body;
    }
    auto none = read_outgoing(json::parse(R"([1, "GET", "u", [], ["none"]])"));
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(none->body.kind, OutgoingBody::Kind::none);
}

TEST(Outgoing, UnreadableRecords) {
    const std::string ok_body = R"({"kind": "none"})";
    // Each argument is raw JSON text, so a case can put a value of the wrong type into one field
    // and leave the others valid.
    auto record = [&](const std::string& id, const std::string& headers = "[]", const std::string& body = R"({"kind": "none"})") {
        return R"({"id": )" + id + R"(, "method": "GET", "url": "u", "headers": )" + headers + R"(, "body": )" + body + "}";
    };
    // Messages are compared whole, so their wording is part of the contract. The integer cases sit
    // at the edges: -1 is below the range and 4294967296 is one above the largest id, while 7.5
    // and "7" are wrong types.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"method": "GET", "url": "u", "headers": [], "body": {"kind": "none"}})", "missing field `id`"},
        {record("\"7\""), "invalid type: string \"7\", expected u32"},
        {record("-1"), "invalid value: integer `-1`, expected u32"},
        {record("4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {record("7.5"), "invalid type: floating point `7.5`, expected u32"},
        {record("1", R"([["a"]])"), "invalid length 1, expected a tuple of size 2"},
        {record("1", R"([["a", 1]])"), "invalid type: integer `1`, expected a string"},
        {record("1", "[]", R"({"text": "x"})"), "missing field `kind`"},
        {record("1", "[]", R"({"kind": "form"})"), "unknown variant `form`, expected one of `none`, `text`, `stream`"},
        {record("1", "[]", R"({"kind": "text"})"), "missing field `text`"},
        {record("1", "[]", R"({"kind": "stream", "length": -2})"), "invalid value: integer `-2`, expected u64"},
        {record("1", "[]", R"(["stream"])"), "invalid length 1, expected 2 elements"},
        {R"([1, "GET", "u", []])", "invalid length 4, expected struct Outgoing with 5 elements"},
        {R"("text")", "invalid type: string \"text\", expected struct Outgoing"},
    };
    for (const auto& [text, message] : cases) {
        auto r = read_outgoing(json::parse(text));
        EXPECT_EQ(r.ok() ? "" : r.error(), message) << text;
    }
    // Reading through the JSON library's own conversion reports the same problem as an exception.
    // The id is fine here, so the first missing field is `method`. The library adds its own
    // prefix, hence the search instead of an exact match.
    try {
        (void)json::parse(R"({"id": 1})").get<Outgoing>();
        ADD_FAILURE() << "an unreadable record was read";
    } catch (const json::type_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing field `method`"), std::string::npos) << e.what();
    }
}

TEST(RequestHeaders, DropTableAndErrors) {
    // Names are matched without regard to case, and the kept ones come out in lower case, in
    // order, with duplicates preserved. Of the twelve pairs just the last three survive.
    auto h = headers({{"Cookie", "a=1"}, {"HOST", "evil"}, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"},
                      {"ACCEPT-ENCODING", "br"}, {"Referer", "x"}, {"connection", "close"}, {"Origin", "https://evil"},
                      {"cookie", "bad\nvalue"},  // a dropped name: its value is not examined
                      {"X-Keep", "1"}, {"x-keep", "2\tb"}, {"X-Utf8", "\u00e9"}});
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(*h, (net::Headers{{"x-keep", "1"}, {"x-keep", "2\tb"}, {"x-utf8", "\u00e9"}}));

    // A tab or a non-ASCII letter passes in a value, but a line break or DEL does not. One bad
    // pair rejects the whole list, as the last case shows with a valid header before it.
    const std::vector<std::pair<Pairs, std::string>> bad = {
        {{{"bad name", "1"}}, "invalid HTTP header name"},
        {{{"", "1"}}, "invalid HTTP header name"},
        {{{"x", "a\nb"}}, "failed to parse header value"},
        {{{"x", "a\x7f"}}, "failed to parse header value"},
        {{{"x", "ok"}, {"y:", "1"}}, "invalid HTTP header name"},
    };
    for (const auto& [pairs, message] : bad) {
        auto r = headers(pairs);
        EXPECT_EQ(r.ok() ? "" : r.error(), message) << pairs.back().first;
    }
}

// The general filter drops Origin, so this lookup is the one way it can be sent: its value must be
// the panel's own origin and the path must match exactly.
TEST(RequestHeaders, PanelOriginOnlyOnTheFiveAccountPaths) {
    const std::string panel = config::panel_origin();
    auto url = [](const std::string& path) { return *net::parse_url("https://api.test" + path); };
    for (const char* path : {"/v1/auth/register", "/v1/auth/email/verify", "/v1/auth/email/resend",
                             "/v1/auth/password/reset/request", "/v1/auth/password/reset/confirm"})
        EXPECT_EQ(panel_origin({{"ORIGIN", panel}}, url(path)), panel) << path;
    // The query is not part of the path, so it does not prevent the match, while the trailing
    // slash in the next check does.
    EXPECT_EQ(panel_origin({{"origin", panel}}, url("/v1/auth/register?x=1")), panel);
    EXPECT_EQ(panel_origin({{"origin", panel}}, url("/v1/auth/register/")), std::nullopt);
    EXPECT_EQ(panel_origin({{"origin", panel}}, url("/v1/me")), std::nullopt);
    EXPECT_EQ(panel_origin({{"origin", "https://evil.test"}}, url("/v1/auth/register")), std::nullopt);
    // A foreign origin in front does not hide a matching one later in the list.
    EXPECT_EQ(panel_origin({{"origin", "https://evil.test"}, {"Origin", panel}}, url("/v1/auth/register")), panel);
    EXPECT_EQ(panel_origin({}, url("/v1/auth/register")), std::nullopt);
}

TEST(RequestHeaders, LanguageOnlyWhenThePageSetNone) {
    net::Headers mine{{"accept-language", "de"}};
    // A value set by the page wins. The setting fills in just when the list has no such header, so
    // two are never sent.
    language_header(mine, Language::ru);
    EXPECT_EQ(mine, (net::Headers{{"accept-language", "de"}}));
    net::Headers none;
    language_header(none, Language::ru);
    EXPECT_EQ(none, (net::Headers{{"accept-language", "ru"}}));
}

TEST(RawChunk, TheIdRule) {
    // Building the call by hand allows a missing header, or a JSON payload where raw bytes belong.
    auto call = [](std::optional<std::string> id, bool raw = true) {
        platform::Invocation c;
        if (id) c.headers["x-id"] = *id;
        if (raw) c.payload = platform::Bytes{1, 2, 3};
        else c.payload = json{{"bytes", 1}};
        return c;
    };
    // A plus sign and leading zeros are accepted, and "007" is read as decimal 7.
    for (const char* ok : {"7", "+7", "007"}) {
        auto r = raw_chunk(call(ok));
        ASSERT_TRUE(r.ok()) << ok;
        EXPECT_EQ(r->id, 7u) << ok;
        EXPECT_EQ(r->bytes, (Bytes{1, 2, 3}));
    }
    EXPECT_EQ(raw_chunk(call("4294967295"))->id, 4294967295u);
    // Minus, spaces, a lone plus, trailing letters, overflow and a missing header all give one
    // message, so the caller cannot tell a malformed id from an absent one.
    for (std::optional<std::string> bad : {std::optional<std::string>("-7"), std::optional<std::string>(" 7"),
                                           std::optional<std::string>("7 "), std::optional<std::string>(""),
                                           std::optional<std::string>("+"), std::optional<std::string>("4294967296"),
                                           std::optional<std::string>("7a"), std::optional<std::string>()}) {
        auto r = raw_chunk(call(bad));
        EXPECT_EQ(r.ok() ? "" : r.error(), "missing x-id") << bad.value_or("(none)");
    }
    EXPECT_EQ(raw_chunk(call("7", false)).error(), "expected raw bytes");
    EXPECT_EQ(raw_chunk(call("-7", false)).error(), "missing x-id") << "the header is looked at first";
}

TEST(HeadRecord, KeysInOrder) {
    Head head{200, "OK", {{"a", "1"}}, "https://a.test/", false, true};
    // The text is compared exactly because a plain JSON object would sort its keys by name. The
    // ordered form keeps status first.
    EXPECT_EQ(to_ordered_json(head).dump(),
              R"({"status":200,"reason":"OK","headers":[["a","1"]],"url":"https://a.test/","redirected":false,"readable":true})");
}

// ---- the commands against a real server --------------------------------------------------------------

class Commands : public testing::Test {
protected:
    void SetUp() override {
        config::install_context(config::build_context());
        auto s = net::build_client("Velmor/0.1.0 (macOS)");
        // The client trusts the test server's own certificate authority and may reach just that
        // server's origins, so a request to any other address is refused by the gate.
        s.authorities.push_back(peer.ca.pem);
        s.allowed_origins = peer.origins();
        s.proxy = nullptr;
        app.manage(*net::build(s));
        settings = std::make_shared<Settings>(Settings::load(dir / "settings.json"));
        // Set explicitly, so the checks of accept-language do not depend on a default.
        settings->set_language(Language::en);
    }
    // Each test has to bring its exchanges to an end, by reading to the last batch, aborting or
    // clearing. This catches a command that forgets to remove one.
    void TearDown() override { EXPECT_EQ(exchanges.size(), 0u) << "an exchange is left in the registry"; }

    static Outgoing get(std::uint32_t id, const std::string& url, Pairs headers = {}) {
        return Outgoing{id, "GET", url, std::move(headers), {}};
    }
    static Outgoing streamed(std::uint32_t id, const std::string& url, std::optional<std::uint64_t> length) {
        Outgoing o{id, "POST", url, {}, {}};
        o.body.kind = OutgoingBody::Kind::stream;
        o.body.length = length;
        return o;
    }
    // Starts the request without waiting, so a test can write, abort or clear while it runs. The
    // task works on the fixture's members, which must outlive it.
    std::future<Result<Head>> begin(Outgoing o) { return start(http_request(app, exchanges, *settings, std::move(o))); }
    Result<Head> request(Outgoing o) { return begin(std::move(o)).get(); }
    Result<Bytes> read(std::uint32_t id) { return block_on(http_read(exchanges, id)); }
    // Returns at once like begin, because a write may have to wait until the queue has room.
    std::future<Result<bool>> begin_write(std::uint32_t id, Bytes bytes) {
        platform::Invocation call;
        call.headers["x-id"] = std::to_string(id);
        call.payload = std::move(bytes);
        return start(http_write(exchanges, std::move(call)));
    }
    Result<bool> write(std::uint32_t id, Bytes bytes) { return begin_write(id, std::move(bytes)).get(); }

    // Reads the body to its end; the batches' sizes go to `batches` when asked.
    std::string read_all(std::uint32_t id, std::vector<std::size_t>* batches = nullptr) {
        std::string body;
        for (;;) {
            auto r = read(id);
            // The error text goes into the result, so a failed read shows up in the comparison
            // instead of looking like a short body.
            if (!r) return body + "<error: " + r.error() + ">";
            // The last byte is no data: 1 means the body is complete, 0 means more may follow. A
            // batch of 11 bytes therefore carries 10.
            auto flag = r->back();
            if (batches) batches->push_back(r->size() - 1);
            body.append(r->begin(), r->end() - 1);
            if (flag == 1) return body;
        }
    }
    // How many requests the server had before this question.
    int request_count() {
        // Id 999 stays clear of the small ids the tests use.
        if (!request(get(999, peer.url("/count"))).ok()) return -1;
        // The server counts this question too, hence the minus one. Two calls with nothing in
        // between thus differ by 1, which is why tests expect before + 1.
        return json::parse(read_all(999))["requests"].get<int>() - 1;
    }
    // Expects the name in lower case and returns the first match. The cast to unsigned char
    // matters because tolower is undefined for negative values.
    static std::string header(const json& echoed, std::string name) {
        for (const auto& pair : echoed["headers"]) {
            std::string n = pair[0];
            for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (n == name) return pair[1];
        }
        return "<none>";
    }
    static bool ready(std::future<Result<bool>>& f) { return f.wait_for(0s) == std::future_status::ready; }

    // The peer comes first so that it is destroyed last: the exchanges are gone before the server
    // they talk to.
    test::HttpsPeer peer;
    test::TempDir dir;
    test::FakeApp app;
    Exchanges exchanges;
    std::shared_ptr<Settings> settings;
};

TEST_F(Commands, HeadTable) {
    struct Case {
        std::string method, path;
        unsigned status;
        std::string reason;
        bool readable;
    };
    // The reason follows from the status code and not from the server's words: 200 sent as "Fine"
    // reads "OK", and 299 has no standard phrase, so it is empty. Statuses 101, 204, 205 and 304
    // and the answer to HEAD carry no body and are not readable.
    const std::vector<Case> cases = {
        {"GET", "/status?code=200&reason=Fine", 200, "OK", true},
        {"GET", "/status?code=299&reason=Odd", 299, "", true},
        {"GET", "/status?code=404", 404, "Not Found", true},
        {"GET", "/status?code=204", 204, "No Content", false},
        {"GET", "/status?code=205", 205, "Reset Content", false},
        {"GET", "/status?code=304", 304, "Not Modified", false},
        {"GET", "/switch", 101, "Switching Protocols", false},
        {"HEAD", "/bytes?size=100", 200, "OK", false},
    };
    std::uint32_t id = 1;
    for (const auto& c : cases) {
        // HTTP/1.1 is used on purpose, since HTTP/2 transmits no reason phrase and has no status
        // 101.
        auto head = request(Outgoing{id, c.method, peer.http1_url(c.path), {}, {}});
        ASSERT_TRUE(head.ok()) << c.path << ": " << head.error();
        EXPECT_EQ(head->status, c.status) << c.path;
        EXPECT_EQ(head->reason, c.reason) << c.path;
        EXPECT_EQ(head->readable, c.readable) << c.path;
        EXPECT_EQ(exchanges.find(id) != nullptr, c.readable) << c.path << ": only a readable exchange stays";
        if (c.readable) {
            EXPECT_EQ(read_all(id), "status body");
        }
        ++id;
    }

    auto head = request(get(50, peer.http1_url("/headers")));
    ASSERT_TRUE(head.ok()) << head.error();
    ASSERT_GE(head->headers.size(), 5u);
    // Just the first five are compared, as the server may add more. Both x-b values stay separate
    // and in order, and set-cookie must never reach the page.
    EXPECT_EQ(Pairs(head->headers.begin(), head->headers.begin() + 5),
              (Pairs{{"x-b", "1"}, {"x-b", "2"}, {"x-a", "first"}, {"x-latin", "\u00c3\u00a9"}, {"content-length", "2"}}));
    for (const auto& [name, value] : head->headers) EXPECT_NE(name, "set-cookie");
    EXPECT_EQ(head->url, peer.http1_url("/headers"));
    EXPECT_FALSE(head->redirected);
    EXPECT_EQ(read_all(50), "ok");
}

TEST_F(Commands, GzipAndRedirectsThroughTheCommand) {
    auto head = request(get(1, peer.url("/gzip?size=5000")));
    ASSERT_TRUE(head.ok()) << head.error();
    // Both headers would describe the packed bytes, while the page receives the 5000 unpacked
    // ones, so they are withheld.
    for (const auto& [name, value] : head->headers) {
        EXPECT_NE(name, "content-encoding");
        EXPECT_NE(name, "content-length");
    }
    EXPECT_EQ(read_all(1).size(), 5000u);

    auto moved = request(get(2, peer.url("/redirect?n=1")));
    ASSERT_TRUE(moved.ok()) << moved.error();
    // The head reports the address that finally answered, not the one asked for.
    EXPECT_EQ(moved->url, peer.url("/echo"));
    EXPECT_TRUE(moved->redirected);
    // Read for its side effect: reaching the end removes the exchange.
    read_all(2);

    auto refused = request(get(3, peer.url("/redirect?n=5")));
    EXPECT_TRUE(!refused.ok() && refused.error().ends_with(": too many redirects")) << (refused.ok() ? "ok" : refused.error());
}

TEST_F(Commands, GateMethodAndHeaderErrors) {
    const std::vector<std::pair<Outgoing, std::string>> cases = {
        {get(1, "https://localhost:1/x"), "blocked: localhost is not an Velmor host"},
        {get(2, "nonsense"), "invalid url: relative URL without a base"},
        {Outgoing{3, "GE T", peer.url("/echo"), {}, {}}, "invalid HTTP method"},
        {get(4, peer.url("/echo"), {{"bad name", "1"}}), "invalid HTTP header name"},
        {get(5, peer.url("/echo"), {{"x", "a\rb"}}), "failed to parse header value"},
    };
    // Each case below must fail before a connection is used. An error alone would not prove that,
    // so the server's own count is compared.
    int before = request_count();
    for (const auto& [o, message] : cases) {
        auto r = request(o);
        EXPECT_EQ(r.ok() ? "" : r.error(), message);
    }
    EXPECT_EQ(request_count(), before + 1) << "nothing but the count reached the server";
}

TEST_F(Commands, WhatReachesTheServer) {
    const std::string panel = config::panel_origin();
    auto sent = [&](std::uint32_t id, const std::string& path, Pairs headers) {
        // Over HTTP/1.1, because Host, Connection and Transfer-Encoding appear as plain headers
        // there. The echo path answers with the request as the server saw it.
        auto head = request(get(id, peer.http1_url(path), std::move(headers)));
        if (!head) return json{{"error", head.error()}};
        return json::parse(read_all(id));
    };
    auto dropped = sent(1, "/echo", {{"Cookie", "a=1"}, {"HOST", "evil.test"}, {"Content-Length", "5"},
                                     {"ACCEPT-ENCODING", "br"}, {"Referer", "https://evil.test/"}, {"Connection", "close"},
                                     {"Transfer-Encoding", "chunked"}, {"origin", "https://evil.test"}, {"x-keep", "1"}});
    EXPECT_EQ(header(dropped, "cookie"), "<none>");
    EXPECT_EQ(header(dropped, "referer"), "<none>");
    EXPECT_EQ(header(dropped, "origin"), "<none>");
    EXPECT_EQ(header(dropped, "content-length"), "<none>");
    EXPECT_EQ(header(dropped, "transfer-encoding"), "<none>");
    // Host comes from the URL and the accepted encoding from the client, so the page's "evil.test"
    // and "br" leave no trace.
    EXPECT_EQ(header(dropped, "host"), "localhost:" + std::to_string(peer.http1_port));
    EXPECT_EQ(header(dropped, "accept-encoding"), "gzip");
    EXPECT_EQ(header(dropped, "x-keep"), "1");
    EXPECT_EQ(header(dropped, "accept-language"), "en");

    // The path rule seen from the server's side: the same header arrives on the exact path and is
    // absent with a trailing slash or on another path.
    EXPECT_EQ(header(sent(2, "/v1/auth/register", {{"Origin", panel}}), "origin"), panel);
    EXPECT_EQ(header(sent(3, "/v1/auth/register/", {{"Origin", panel}}), "origin"), "<none>");
    EXPECT_EQ(header(sent(4, "/v1/me", {{"Origin", panel}}), "origin"), "<none>");

    auto language = sent(5, "/echo", {{"Accept-Language", "de-AT"}});
    EXPECT_EQ(header(language, "accept-language"), "de-AT");
    // Looks for both spellings, since a second header added by the client could differ just in
    // case.
    int count = 0;
    for (const auto& pair : language["headers"]) count += pair[0] == "accept-language" || pair[0] == "Accept-Language";
    EXPECT_EQ(count, 1);
    // The language is read for each request, so a change takes effect without building a new
    // client.
    settings->set_language(Language::ru);
    EXPECT_EQ(header(sent(6, "/echo", {}), "accept-language"), "ru");
}

TEST_F(Commands, AbortBeforeTheRequest) {
    int before = request_count();
    // The page's abort can overtake its request. The cancelled entry remembers it, so the request
    // that follows is refused, and that refusal also removes the entry.
    http_abort(exchanges, 5);
    EXPECT_EQ(exchanges.size(), 1u) << "an abort for an unused id leaves a cancelled exchange";
    EXPECT_EQ(read(5).error(), "the response has no body");
    // A write to a cancelled exchange answers false and is no error: the page simply stops
    // sending.
    EXPECT_EQ(write(5, {1}).value(), false);
    auto r = request(get(5, peer.url("/echo")));
    EXPECT_EQ(r.ok() ? "" : r.error(), "aborted");
    EXPECT_EQ(request_count(), before + 1) << "nothing was sent";

    http_abort(exchanges, 6);
    http_open(exchanges, 7);
    EXPECT_EQ(read(7).error(), "the response has no body");
    // No request follows for ids 6 and 7, so their entries would otherwise stay behind.
    exchanges.clear();  // the page reloads
}

TEST_F(Commands, AbortWhileWaitingAndAfterTheHead) {
    auto waiting = begin(get(1, peer.url("/hang")));
    // Gives the request time to reach the server. Should it be slower, the abort comes first and
    // the result is the same.
    std::this_thread::sleep_for(200ms);
    http_abort(exchanges, 1);
    auto r = waiting.get();
    EXPECT_EQ(r.ok() ? "" : r.error(), "aborted");

    // 10,000 chunks at 100 ms each would take over a quarter of an hour, so the body is certainly
    // unfinished when the abort arrives.
    auto head = request(get(2, peer.url("/bytes?size=100000&chunk=10&delay=100")));
    ASSERT_TRUE(head.ok() && head->readable);
    http_abort(exchanges, 2);
    EXPECT_EQ(exchanges.find(2), nullptr) << "removed by the abort itself";
    EXPECT_EQ(read(2).error(), "aborted");
}

TEST_F(Commands, StreamedUploadsArriveIntact) {
    Bytes data(1'500'000);
    // The shifted term makes neighbouring 512-byte blocks differ: byte 0 is 0, byte 512 is 1.
    // Without it the data would repeat every 256 bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    std::string sha;
    for (unsigned char c : digest) sha += "0123456789abcdef"[c >> 4], sha += "0123456789abcdef"[c & 15];

    struct Case {
        std::string url;
        std::optional<std::uint64_t> length;
        bool chunked;  // HTTP/1.1 without a length
    };
    // A body of unknown length needs chunked encoding in HTTP/1.1. HTTP/2 frames mark the end
    // themselves, so there neither header is expected.
    const std::vector<Case> cases = {
        {peer.http1_url("/echo"), data.size(), false},
        {peer.http1_url("/echo"), std::nullopt, true},
        {peer.url("/echo"), data.size(), false},
        {peer.url("/echo"), std::nullopt, false},
    };
    std::uint32_t id = 10;
    for (const auto& c : cases) {
        // Opened before the request starts, so a write that gets ahead of the request still finds
        // its exchange.
        http_open(exchanges, id);
        auto pending = begin(streamed(id, c.url, c.length));
        // Cuts the data into two chunks of 524288 bytes and a last one of 451424.
        for (std::size_t at = 0; at < data.size(); at += 524288) {
            Bytes chunk(data.begin() + at, data.begin() + std::min(data.size(), at + 524288));
            ASSERT_EQ(write(id, std::move(chunk)).value(), true) << c.url;
        }
        // An empty chunk means the end of the body, so the page must not send one in the middle.
        // From then on the body is closed, and writes answer false.
        EXPECT_EQ(write(id, {}).value(), true) << "the final empty write";
        EXPECT_EQ(write(id, {}).value(), false) << "after the final write";
        EXPECT_EQ(write(id, {1, 2}).value(), false) << "after the final write";
        auto head = pending.get();
        ASSERT_TRUE(head.ok()) << head.error();
        auto echoed = json::parse(read_all(id));
        EXPECT_EQ(echoed["body"]["length"], data.size()) << c.url;
        EXPECT_EQ(echoed["body"]["sha256"], sha) << c.url;
        if (c.length) {
            EXPECT_EQ(header(echoed, "content-length"), std::to_string(data.size())) << c.url;
        } else {
            EXPECT_EQ(header(echoed, "content-length"), "<none>") << c.url;
        }
        if (c.chunked) {
            EXPECT_EQ(header(echoed, "transfer-encoding"), "chunked");
        }
        // Nothing is added on the page's behalf: no Expect, which would ask the server for a
        // go-ahead first, and no content type.
        EXPECT_EQ(header(echoed, "expect"), "<none>");
        EXPECT_EQ(header(echoed, "content-type"), "<none>");
        ++id;
    }
}

TEST_F(Commands, WritesEndWhenNoRequestTakesTheBody) {
    http_open(exchanges, 1);
    // The queue has room for one chunk and no request takes it yet, so the next write has to wait.
    ASSERT_EQ(write(1, {1}).value(), true);  // queued: the channel is full now
    auto waiting = begin_write(1, {2});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ready(waiting)) << "waits for room";
    // The address is refused, so no one will ever take the queued chunk. The failing request must
    // release the waiting write with false, or the page would hang.
    auto r = request(Outgoing{1, "POST", "https://localhost:1/x", {}, {OutgoingBody::Kind::stream, "", std::nullopt}});
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "no hang";
    EXPECT_EQ(waiting.get().value(), false);

    // The final empty write, waiting for room when the page reloads.
    http_open(exchanges, 2);
    ASSERT_EQ(write(2, {1}).value(), true);
    auto last = begin_write(2, {});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ready(last));
    // Clearing must also wake a writer that is waiting to mark the end. It gets false, because the
    // end was never passed on.
    exchanges.clear();
    ASSERT_EQ(last.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(last.get().value(), false);
    EXPECT_EQ(write(2, {1}).value(), false) << "no exchange";
}

TEST_F(Commands, AbortWhileAWriteWaitsForRoom) {
    http_open(exchanges, 1);
    auto pending = begin(streamed(1, peer.url("/hang"), std::nullopt));
    // The server reads nothing: its HTTP/2 window soon stops the client from taking chunks.
    std::future<Result<bool>> waiting;
    // At most 64 writes of 512 KiB, 32 MiB in all. The loop stops at the first one that is not
    // accepted within 300 ms and leaves it pending.
    for (int i = 0; i < 64; ++i) {
        waiting = begin_write(1, Bytes(524288, 1));
        if (waiting.wait_for(300ms) != std::future_status::ready) break;
        ASSERT_EQ(waiting.get().value(), true);
    }
    // A future is no longer valid after get, so this fails if all 64 writes were accepted and none
    // is waiting.
    ASSERT_TRUE(waiting.valid()) << "a write waits for room";
    http_abort(exchanges, 1);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get().value(), false);
    auto r = pending.get();
    EXPECT_EQ(r.ok() ? "" : r.error(), "aborted");
}

TEST_F(Commands, OneStreamedBodyPerExchange) {
    http_open(exchanges, 1);
    auto first = begin(streamed(1, peer.url("/echo"), std::nullopt));
    // The empty first write makes an empty body and lets the request finish. Its response stays
    // unread, so the exchange is still registered.
    ASSERT_EQ(write(1, {}).value(), true);
    ASSERT_TRUE(first.get().ok());
    // The same id cannot stream twice, since its body was handed to the first request. The refusal
    // also ends the exchange, which leaves the registry empty.
    auto second = request(streamed(1, peer.url("/echo"), std::nullopt));
    EXPECT_EQ(second.ok() ? "" : second.error(), "the request body is already used");
}

TEST_F(Commands, ReadsInBatchesWithTheEndFlag) {
    const std::size_t size = 3 << 20;
    auto head = request(get(1, peer.url("/bytes?size=" + std::to_string(size))));
    ASSERT_TRUE(head.ok()) << head.error();
    std::vector<std::size_t> batches;
    auto body = read_all(1, &batches);
    ASSERT_EQ(body.size(), size);
    // Samples every 4099th byte. The pattern has a period of 251, which divides no power of two,
    // so content shifted by a whole buffer would be noticed.
    for (std::size_t i = 0; i < size; i += 4099) ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 251) << i;
    // Follows from the limit below: batches under 1.25 MiB cannot carry 3 MiB in two.
    EXPECT_GE(batches.size(), 3u);
    // The last batch is left out, because it may hold nothing but the flag.
    for (std::size_t i = 0; i + 1 < batches.size(); ++i) {
        EXPECT_GT(batches[i], 0u) << "a batch with the flag 0 carries bytes";
        EXPECT_LT(batches[i], (1u << 20) + (256u << 10)) << "a batch exceeds the limit by less than a chunk";
    }

    auto empty = request(get(2, peer.url("/bytes?size=0")));
    ASSERT_TRUE(empty.ok() && empty->readable);
    // An empty body is still readable and gives a single batch with just the end flag.
    EXPECT_EQ(read(2).value(), Bytes{1});
}

// A field of /proc/self/status in bytes.
std::size_t memory_figure(const std::string& field) {
    std::ifstream status("/proc/self/status");
    // A line looks like "VmHWM:   1234 kB": the number parser skips the blanks and stops at the
    // unit, and the factor 1024 turns it into bytes. A missing field gives 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1)) * 1024;
    return 0;
}

TEST_F(Commands, BatchesAndMemoryStayBoundedForPlainAndGzipBodies) {
    // 64 MiB each: patterned plain bytes, and zeros packed about 1,000 to 1 (65 KiB on the wire).
    const std::size_t size = 64 << 20;
    for (const auto* path : {"/bytes?size=67108864&fill=same", "/gzip?size=67108864&fill=zero"}) {
        const bool gzip = std::string_view(path).starts_with("/gzip");
        // The temporary stream is closed at the end of this statement, so the reset has reached
        // the kernel before the next line reads the figure.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const std::size_t before = memory_figure("VmHWM");
        ASSERT_TRUE(request(get(1, peer.url(path))).ok()) << path;
        std::size_t total = 0, largest = 0, nonzero = 0;
        for (bool end = false; !end;) {
            auto batch = read(1);
            ASSERT_TRUE(batch.ok()) << path << ": " << batch.error();
            end = batch->back() == 1;
            const std::size_t n = batch->size() - 1;
            total += n;
            largest = std::max(largest, n);
            // Counts any byte that is not zero instead of keeping the body, since holding 64 MiB
            // in the test would spoil its own measurement.
            if (gzip) nonzero += std::size_t(std::count_if(batch->begin(), batch->end() - 1, [](auto b) { return b != 0; }));
        }
        // The kernel sums the threads' counts lazily: a figure may lag the other by a few pages.
        const std::size_t peak = memory_figure("VmHWM"), grown = peak > before ? peak - before : 0;
        std::cout << path << ": peak grew by " << grown / 1024 << " KiB\n";
        EXPECT_EQ(total, size) << path;
        EXPECT_EQ(nonzero, 0u) << path;
        EXPECT_LE(largest, std::size_t(1) << 20) << path;
        // The server runs on the same machine, but the bound is a quarter of the body, so keeping
        // a whole body anywhere in this process would exceed it.
        EXPECT_LT(grown, std::size_t(16) << 20) << path << ": the body is held a megabyte or so at a time";
    }
}

TEST_F(Commands, BrokenConnectionAfterSomeBytes) {
    // The server announces 1000 bytes and breaks off after 100, once over each protocol version.
    for (auto url : {peer.http1_url("/bytes?size=1000&break=100"), peer.url("/bytes?size=1000&break=100")}) {
        auto head = request(get(1, url));
        ASSERT_TRUE(head.ok()) << head.error();
        auto first = read(1);
        ASSERT_TRUE(first.ok()) << first.error();
        // The 100 bytes that arrived are delivered first, with the flag 0. The error comes with
        // the next read and removes the exchange, so a third read says "aborted" and the id is
        // free for the second round.
        EXPECT_EQ(first->size(), 101u) << url;
        EXPECT_EQ(first->back(), 0);
        auto second = read(1);
        ASSERT_FALSE(second.ok());
        EXPECT_TRUE(second.error().starts_with("error reading a body from connection: ")) << second.error();
        EXPECT_EQ(read(1).error(), "aborted");
    }
}

TEST_F(Commands, ClearWhileAReadWaits) {
    auto head = request(get(1, peer.url("/bytes?size=100&chunk=10&delay=10000")));
    ASSERT_TRUE(head.ok());
    // A read returns what has arrived, here one chunk of 10 bytes and the flag, instead of waiting
    // to fill a batch. The next chunk is 10 seconds away.
    ASSERT_EQ(read(1)->size(), 11u);
    auto waiting = start(http_read(exchanges, 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    // Must end the waiting read at once and not when the next chunk comes in.
    exchanges.clear();
    auto r = waiting.get();
    EXPECT_EQ(r.ok() ? "" : r.error(), "aborted");
}

TEST_F(Commands, SlowReadsOnDifferentIdsAreIndependent) {
    ASSERT_TRUE(request(get(1, peer.url("/bytes?size=20&chunk=10&delay=3000"))).ok());
    ASSERT_TRUE(request(get(2, peer.url("/bytes?size=20&chunk=10&delay=100"))).ok());
    // Takes the first chunk of exchange 1, so that the next read on it has to wait about 3
    // seconds.
    ASSERT_EQ(read(1)->size(), 11u);
    auto slow = start(http_read(exchanges, 1));
    auto quick = start(http_read(exchanges, 2));
    // The 2 seconds lie between the delays of 100 ms and 3 s, so the quick read can meet this only
    // if it does not queue behind the slow one.
    ASSERT_EQ(quick.wait_for(2s), std::future_status::ready) << "the quick read is not held up by the slow one";
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    http_abort(exchanges, 1);
    EXPECT_EQ(slow.get().error(), "aborted");
    // The quick read is already complete, so the order in which the two operands are evaluated
    // does not matter. Together, without its flag, they make up the 20 bytes.
    EXPECT_EQ(read_all(2).size() + quick.get()->size() - 1, 20u);
}

TEST_F(Commands, UnreadDownloadDoesNotStallHttpTwo) {
    // Streams on one HTTP/2 connection share its flow-control window. 64 MiB left unread must not
    // use it up, or the small request would never get its answer.
    auto big = request(get(1, peer.url("/bytes?size=67108864")));
    ASSERT_TRUE(big.ok() && big->readable);
    auto small = request(get(2, peer.url("/echo")));
    ASSERT_TRUE(small.ok()) << small.error();
    auto echoed = json::parse(read_all(2));
    EXPECT_EQ(echoed["version"], "2.0");
    std::string connection;
    for (const auto& [n, v] : big->headers)
        if (n == "x-connection") connection = v;
    // Without this check the test could pass because the second request opened a connection of its
    // own.
    EXPECT_EQ(std::to_string(echoed["connection"].get<int>()), connection) << "one HTTP/2 connection";
    // The download is never read to its end, so it has to be removed by hand.
    http_abort(exchanges, 1);
}

}  // namespace
}  // namespace velmor::http
