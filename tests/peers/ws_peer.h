// The loopback WebSocket server of ws_server.mjs, with the test certificate authority, and what it
// reports about the connections it sees.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peers.h"

namespace velmor::test {

struct WsPeer {
    TestCa ca;
    Child child{{"node", std::string(VELMOR_SOURCE_DIR) + "/tests/peers/ws_server.mjs", "--cert",
                 ca.server_pem.string(), "--key", ca.server_key.string()}};
    int port = 0;
    std::vector<nlohmann::json> reports;  // read so far, in order

    WsPeer() { port = nlohmann::json::parse(child.read_line())["port"]; }

    std::string origin() const { return "https://localhost:" + std::to_string(port); }
    // A socket URL on this server; the query picks its behaviour (see ws_server.mjs).
    std::string url(const std::string& query) const {
        return "wss://localhost:" + std::to_string(port) + "/v1/realtime?" + query;
    }

    // The first report about the tagged connection that holds `key`, waiting for it when needed.
    nlohmann::json wait_for(const std::string& tag, const std::string& key,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        for (std::size_t i = 0;; ++i) {
            if (i == reports.size()) reports.push_back(nlohmann::json::parse(child.read_line(limit)));
            const auto& r = reports[i];
            if (r.value("tag", "") == tag && r.contains(key)) return r;
        }
    }

    // Every value of `key` reported about the tagged connection so far.
    std::vector<nlohmann::json> seen(const std::string& tag, const std::string& key) const {
        std::vector<nlohmann::json> out;
        for (const auto& r : reports)
            if (r.value("tag", "") == tag && r.contains(key)) out.push_back(r[key]);
        return out;
    }
};

}  // namespace velmor::test
