// Updates: what the page is told of an update on offer, and its install with the restart that
// follows. Offered only when the configuration holds endpoints and a key.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_args.h"
#include "net.h"
#include "platform/app.h"
#include "runtime/async_lock.h"
#include "runtime/runtime.h"
#include "updater.h"

namespace velmor::updates {

// True when the "updater" settings carry a non-empty "pubkey" text and a non-empty "endpoints" list.
bool configured(const nlohmann::json& plugins);
// The same for the compiled-in context.
bool configured();

// An update on offer, as the page sees it.
struct Available {
    std::string version;
    std::optional<std::string> notes;
    nlohmann::ordered_json to_json() const;
};

// Where updates are installed and how the program restarts. The program's own is made on first
// use; tests register theirs as a managed object.
struct Host {
    net::ClientSettings client;    // the base of each exchange client
    std::filesystem::path folder;  // the program's folder, taken before any swap
    std::uint64_t download_limit = updater::kDownloadLimit;  // tests set a smaller one
    // Ends this process and starts `program` with `arguments`; the install never answers after it.
    std::function<void(platform::App& app, const std::filesystem::path& program, std::vector<std::string> arguments)>
        restart;
    // Held from extraction to the restart: two installs never overlap.
    runtime::AsyncMutex installing;
    // Once installed, the lock stays held and the call is kept unanswered until the process ends.
    std::optional<runtime::AsyncMutex::Guard> restarting;
    std::optional<commands::Reply> unanswered;
};

runtime::Task<Result<nlohmann::ordered_json>> update_check(platform::App& app);
// Answers false when the user keeps unsaved changes, a rejection on failure, nothing once the
// update is in place and the program restarts.
runtime::Task<void> update_install(platform::App& app, commands::Reply reply, std::shared_ptr<platform::Channel> progress);

// Clears the quarantine flag of a macOS bundle; Linux has none, so this does nothing.
void release_from_quarantine();

// The program's restart, in two steps around the end of the event loop: on its way out the
// application lets go of its bus name (else the new process would hand its arguments to this one
// and end), and `main` then starts the updated program in this process. Neither does anything
// when no restart was asked for; a restart that cannot start writes a line and exits 1.
void release_name_for_restart();
void restart_if_asked();

}  // namespace velmor::updates
