// The page's system notifications: the five notify_* commands, and the service's reports of a
// click, which open the notification's page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/notifications.h"
#include "result.h"
#include "runtime/runtime.h"
#include "settings.h"

namespace velmor::notify {

// The notification permission as the page sees it. The desktop's service has no per-application
// authorisation, so only `granted` is ever answered here.
enum class Permission { granted, denied, undetermined };
void to_json(nlohmann::ordered_json& j, Permission p);

// One notification to show.
struct Note {
    std::string id;
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> path;
    bool silent = false;

    // The object form, or the array of the values in this order (silent may be left off).
    static Result<Note> from_json(const nlohmann::json& j);
};

// The desktop's notification services and the notifications shown for the page. What was shown
// is touched only on the main thread.
class Notifications : public std::enable_shared_from_this<Notifications> {
public:
    Notifications(std::shared_ptr<platform::NotificationCenter> centre, std::shared_ptr<platform::Programs> programs,
                  std::string desktop_entry)
        : centre_(std::move(centre)), programs_(std::move(programs)), desktop_entry_(std::move(desktop_entry)) {}

    // Main thread: posts or hands to the fallback; `done` gets whether it was shown, or the error.
    void show(Note note, std::string open_label, std::function<void(Result<bool>)> done);
    void dismiss(const std::string& id);
    void request(std::function<void(Result<void>)> done);
    // The service's reports.
    void action_invoked(platform::App& app, std::uint32_t number, const std::string& action);
    void closed(std::uint32_t number);
    void activation_token(std::uint32_t number, const std::string& token);

    Result<void> open_settings();
    platform::NotificationCenter& centre() { return *centre_; }

private:
    struct Shown {
        std::string id;
        std::optional<std::string> path;
    };
    void post(Note note, std::string open_label, std::function<void(Result<bool>)> done);
    Result<bool> show_by_program(const Note& note);
    void remember(const std::string& id, std::uint32_t number, std::optional<std::string> path);
    void forget(std::uint32_t number);

    std::shared_ptr<platform::NotificationCenter> centre_;
    std::shared_ptr<platform::Programs> programs_;
    std::string desktop_entry_;
    std::map<std::string, std::uint32_t> numbers_;  // the page's id -> the service's number
    std::map<std::uint32_t, Shown> shown_;
    std::map<std::string, bool> waiting_;  // ids whose show waits for its number -> dismissed meanwhile
    std::map<std::uint32_t, std::string> tokens_;
};

runtime::Task<Result<Permission>> notify_permission();
runtime::Task<Result<Permission>> notify_request(Notifications& n);
runtime::Task<Result<bool>> notify_show(Notifications& n, const Settings& settings, Note note);
runtime::Task<Result<void>> notify_dismiss(Notifications& n, std::string id);
runtime::Task<Result<void>> notify_settings(Notifications& n);

// Setup: listens to the service's reports for the rest of the process, whenever there is a
// session bus (the service itself may start later).
void listen(platform::App& app);

}  // namespace velmor::notify
