// Fakes of the desktop's notification service and of program starts.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/notifications.h"

namespace velmor::test {

// Answers at once, unless told to hold the numbers or to drop the call.
class FakeCentre : public platform::NotificationCenter {
public:
    // Answers from `present` alone and leaves no entry in `calls`, unlike the methods named after
    // bus calls.
    void find(std::function<void(bool)> done) override { done(present); }
    void server_information(std::function<void(Result<void>)> done) override {
        calls.push_back("GetServerInformation");
        // The call's name is already recorded, so `calls` shows failed attempts as well.
        if (failure) return done(error(*failure));
        done({});
    }
    void capabilities(std::function<void(Result<std::vector<std::string>>)> done) override {
        calls.push_back("GetCapabilities");
        // `failure` has no effect here: the capabilities are answered even while the other calls
        // fail.
        done(caps);
    }
    void notify(const platform::Notification& n, std::function<void(Result<std::uint32_t>)> done) override {
        calls.push_back("Notify");
        posted.push_back(n);
        // The order of these checks decides when several are set: `failure` wins over `drop`, and
        // `drop` over `hold`. The notification is in `posted` in all cases.
        if (failure) return done(error(*failure));
        if (drop) return;  // the call ends without an answer
        // The test now owns the callback and answers it from `held` with a number of its choice.
        if (hold) return held.push_back(std::move(done));
        // A replacement keeps its number and leaves `next` alone. Two new notifications get 7 and
        // 8; one replacing 7 gets 7 again.
        done(n.replaces_id ? n.replaces_id : next++);
    }
    void close(std::uint32_t id) override {
        calls.push_back("CloseNotification");
        closed.push_back(id);
    }
    bool listen(platform::NotificationEvents e) override {
        // Kept so that a test can raise the events itself.
        events = std::move(e);
        return true;
    }

    bool present = true;
    std::vector<std::string> caps = {"body", "actions"};
    std::optional<std::string> failure;
    bool hold = false, drop = false;
    std::uint32_t next = 7;
    std::vector<std::string> calls;
    std::vector<platform::Notification> posted;
    std::vector<std::uint32_t> closed;
    std::vector<std::function<void(Result<std::uint32_t>)>> held;
    platform::NotificationEvents events;
};

class FakePrograms : public platform::Programs {
public:
    bool installed(const std::string& name) override { return found.contains(name); }
    Result<void> start(const std::vector<std::string>& argv) override {
        // A failed start is not added to `started`.
        if (failure) return error(*failure);
        started.push_back(argv);
        return {};
    }
    std::set<std::string> found;
    std::optional<std::string> failure;
    std::vector<std::vector<std::string>> started;
};

}  // namespace velmor::test
