// The desktop's notification service (org.freedesktop.Notifications on the session bus) and the
// programs that stand in for it or open its settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "result.h"

namespace velmor::platform {

// One notification as the service receives it.
struct Notification {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label, ...
    std::string desktop_entry;
    bool silent = false;  // suppress-sound instead of the sound-name hint
    std::string sound_name;
    std::int32_t expire_timeout = -1;
};

// What the service reports about the notifications it shows.
struct NotificationEvents {
    std::function<void(std::uint32_t id, const std::string& action)> action_invoked;
    std::function<void(std::uint32_t id)> closed;
    std::function<void(std::uint32_t id, const std::string& token)> activation_token;
};

// Every member is called on the main thread and answers there, later, through `done`. A `done`
// dropped without being called means the call ended without an answer.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Whether there is a service: the name has an owner or the bus can start one.
    virtual void find(std::function<void(bool)> done) = 0;
    virtual void server_information(std::function<void(Result<void>)> done) = 0;
    virtual void capabilities(std::function<void(Result<std::vector<std::string>>)> done) = 0;
    // The service's number for the notification.
    virtual void notify(const Notification& n, std::function<void(Result<std::uint32_t>)> done) = 0;
    virtual void close(std::uint32_t id) = 0;
    // Subscribes to the service's signals for the rest of the process; false without a session bus.
    virtual bool listen(NotificationEvents events) = 0;
};

// The session bus's notification service.
std::shared_ptr<NotificationCenter> session_notification_center();

// Programs started by argument vector, never through a shell.
class Programs {
public:
    virtual ~Programs() = default;
    // Whether the program is found in PATH.
    virtual bool installed(const std::string& name) = 0;
    // Starts the program (looked up in PATH) without waiting for it; it is reaped when it ends.
    // The error is the system's text when it cannot be started.
    virtual Result<void> start(const std::vector<std::string>& argv) = 0;
};

std::shared_ptr<Programs> system_programs();

}  // namespace velmor::platform
