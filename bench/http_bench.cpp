// Moves one body through the HTTP exchange commands (http_request, http_read, http_write) and
// prints what it took as one JSON line: seconds, bytes, and the process's peak resident memory
// before and after the transfer. Driven by http.sh.
//
//   http_bench --ca ca.pem --url https://localhost:PORT/bytes?size=N --mode download
//   http_bench --ca ca.pem --url https://localhost:PORT/sink --mode upload --size N

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "http.h"
#include "net.h"
#include "runtime/runtime.h"

using namespace velmor;

namespace {

long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::uint64_t reads = 0;

runtime::Task<Result<std::uint64_t>> read_body(http::Exchanges& exchanges, std::uint32_t id) {
    std::uint64_t total = 0;
    for (;;) {
        ++reads;
        auto batch = co_await http::http_read(exchanges, id);
        if (!batch) co_return error(batch.error());
        total += batch->size() - 1;
        if (batch->back() == 1) co_return total;
    }
}

runtime::Task<Result<std::uint64_t>> download(net::Net& net, http::Exchanges& exchanges, std::string url) {
    // A named record: GCC 12 destroys a braced temporary argument of a coroutine twice.
    http::Outgoing request{1, "GET", url, {}, {}};
    auto head = co_await http::http_request(net, exchanges, Language::en, std::move(request));
    if (!head) co_return error(head.error());
    co_return co_await read_body(exchanges, 1);
}

// The page's side of an upload: slices of at most 512 KiB, each write awaited, then the empty one.
runtime::Task<bool> write_body(http::Exchanges& exchanges, std::uint64_t size) {
    const http::Bytes slice(512 * 1024, 0x5a);
    auto write = [&](http::Bytes bytes) {
        platform::Invocation call;
        call.headers["x-id"] = "1";
        call.payload = std::move(bytes);
        return http::http_write(exchanges, std::move(call));
    };
    for (std::uint64_t sent = 0; sent < size;) {
        auto n = std::min<std::uint64_t>(slice.size(), size - sent);
        auto ok = co_await write(http::Bytes(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(n)));
        if (!ok || !*ok) co_return false;
        sent += n;
    }
    auto ended = co_await write({});
    co_return ended && *ended;
}

runtime::Task<Result<std::uint64_t>> upload(net::Net& net, http::Exchanges& exchanges, std::string url, std::uint64_t size) {
    using namespace boost::asio::experimental::awaitable_operators;
    http::http_open(exchanges, 1);
    http::Outgoing request{1, "POST", url, {{"content-type", "application/octet-stream"}}, {}};
    request.body.kind = http::OutgoingBody::Kind::stream;
    request.body.length = size;
    auto [head, written] =
        co_await (http::http_request(net, exchanges, Language::en, std::move(request)) && write_body(exchanges, size));
    if (!head) co_return error(head.error());
    if (!written) co_return error("a write was refused");
    auto reply = co_await read_body(exchanges, 1);
    if (!reply) co_return error(reply.error());
    co_return size;
}

}  // namespace

int main(int argc, char** argv) {
    runtime::Runtime runtime;
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    std::ifstream in(args["--ca"]);
    std::stringstream pem;
    pem << in.rdbuf();
    auto url = net::parse_url(args["--url"]);
    if (!url) {
        std::cerr << "bad url\n";
        return 2;
    }
    auto settings = net::build_client("Velmor/0.1.0 (macOS)");
    settings.authorities.push_back(pem.str());
    settings.allowed_origins = "https://" + std::string(url->encoded_host()) + ":" + std::string(url->port());
    settings.proxy = nullptr;
    auto net = net::build(settings);
    if (!net) {
        std::cerr << net.error() << "\n";
        return 2;
    }
    http::Exchanges exchanges;
    // The program's runtime is running long before the page's first request: start it before the
    // clock, as curl's figure leaves out its own start too.
    runtime::block_on([]() -> runtime::Task<void> { co_return; }());
    long base = peak_kib();
    auto begin = std::chrono::steady_clock::now();
    auto moved = args["--mode"] == "upload"
                     ? runtime::block_on(upload(**net, exchanges, args["--url"], std::stoull(args["--size"])))
                     : runtime::block_on(download(**net, exchanges, args["--url"]));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!moved) {
        std::cerr << moved.error() << "\n";
        return 1;
    }
    std::printf("{\"seconds\": %.3f, \"bytes\": %llu, \"reads\": %llu, \"base_kib\": %ld, \"peak_kib\": %ld}\n",
                seconds, static_cast<unsigned long long>(*moved), static_cast<unsigned long long>(reads), base,
                peak_kib());
    return 0;
}
