/*
 * Answers the page's update check and install, and restarts the program after an install. The
 * install checks the endpoints anew, downloads, verifies, asks about unsaved changes and only then
 * replaces the folder, under a lock. The restart is left in `pending` while the event loop is told
 * to end. After the loop, release_name_for_restart has to run before restart_if_asked, which
 * empties `pending` and replaces the process.
 */
#include "updates.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

#include "config.h"
#include "platform/bus_name.h"
#include "platform/login_item.h"
#include "unsaved.h"
#include "updater.h"

namespace velmor::updates {

namespace {

struct PendingRestart {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

std::mutex pending_lock;
std::optional<PendingRestart> pending;

// The program's own: its folder as it is now, and the restart through the end of the event loop.
std::shared_ptr<Host> program_host() {
    // Built once, on first use, so all commands share the same install lock and folder.
    static std::shared_ptr<Host> host = [] {
        auto h = std::make_shared<Host>();
        h->client = net::build_client("Velmor/" + config::context().package.version.to_string() + " (macOS)");
        h->folder = platform::program_path().parent_path();
        // Only notes what to start and ends the loop; the exec itself waits for restart_if_asked.
        h->restart = [](platform::App& app, const std::filesystem::path& program, std::vector<std::string> arguments) {
            {
                std::lock_guard g(pending_lock);
                pending = PendingRestart{program, std::move(arguments)};
            }
            runtime::on_main([&app] { app.exit(0); });
        };
        return h;
    }();
    return host;
}

std::shared_ptr<Host> host_of(platform::App& app) {
    // A Host registered with the app takes the place of the program's own.
    if (auto h = app.objects().handle<Host>()) return h;
    return program_host();
}

Result<updater::Updater> build_updater(const Host& host) {
    const auto& ctx = config::context();
    return updater::Updater::build(ctx.plugins, host.client, ctx.version);
}

// The launch arguments without the program's path and the deep links, which were handled.
std::vector<std::string> restart_arguments(platform::App& app) {
    const auto& args = app.args();
    auto links = app.launch_links();
    std::vector<std::string> out;
    // Starts at 1 to skip the program's path: with "--flag" and one launch link after it, only
    // "--flag" is kept. Without a list of links, all arguments stay.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (!links || std::find(links->begin(), links->end(), args[i]) == links->end()) out.push_back(args[i]);
    return out;
}

}  // namespace

// Looks only at presence and type. A key that does not decode or an endpoint that is not https
// passes here and becomes an error in build_updater.
bool configured(const nlohmann::json& plugins) {
    if (!plugins.is_object()) return false;
    auto it = plugins.find("updater");
    if (it == plugins.end() || !it->is_object()) return false;
    auto key = it->find("pubkey");
    auto endpoints = it->find("endpoints");
    return key != it->end() && key->is_string() && !key->get_ref<const std::string&>().empty() &&
           endpoints != it->end() && endpoints->is_array() && !endpoints->empty();
}

bool configured() { return configured(config::context().plugins); }

nlohmann::ordered_json Available::to_json() const {
    nlohmann::ordered_json j;
    j["version"] = version;
    j["notes"] = notes ? nlohmann::ordered_json(*notes) : nlohmann::ordered_json(nullptr);
    return j;
}

runtime::Task<Result<nlohmann::ordered_json>> update_check(platform::App& app) {
    // The same null as for "nothing newer", so the page cannot tell the two apart.
    if (!configured()) co_return nlohmann::ordered_json(nullptr);
    auto host = host_of(app);
    auto built = build_updater(*host);
    if (!built) co_return error(built.error());
    auto update = co_await built->check();
    if (!update) co_return error(update.error());
    if (!*update) co_return nlohmann::ordered_json(nullptr);
    co_return Available{(*update)->version, (*update)->notes}.to_json();
}

runtime::Task<void> update_install(platform::App& app, commands::Reply reply, std::shared_ptr<platform::Channel> progress) {
    if (!configured()) co_return reply(Result<bool>(error("updates are not configured")));
    auto host = host_of(app);
    auto built = build_updater(*host);
    if (!built) co_return reply(Result<bool>(error(built.error())));
    // Asked again instead of taking a version or URL from the page, so what is installed comes
    // from a manifest read just now.
    auto update = co_await built->check();
    if (!update) co_return reply(Result<bool>(error(update.error())));
    if (!*update) co_return reply(Result<bool>(error("no update")));

    updater::Updater::Progress report = [progress](std::uint64_t received, std::optional<std::uint64_t> total) {
        nlohmann::json message;
        message["received"] = received;
        message["total"] = total ? nlohmann::json(*total) : nlohmann::json(nullptr);
        (void)progress->send(message);  // a page that has gone does not stop the download
    };
    auto archive = co_await built->download(**update, report, host->download_limit);
    if (!archive) co_return reply(Result<bool>(error(archive.error())));
    // Until the signature holds, the archive exists only in memory; nothing is unpacked before
    // this.
    if (auto v = built->verify(*archive, **update); !v) co_return reply(Result<bool>(error(v.error())));

    // Asked this late so that a failed download or signature never raises the dialog. Staying, or
    // a dialog already open elsewhere, is answered with false and not with an error.
    if (!co_await unsaved::confirm_discard(app)) co_return reply(Result<bool>(false));

    // install removes each staging folder it finds under its prefix, so a second one running
    // beside it would lose its own.
    auto guard = co_await host->installing.lock();
    auto folder = host->folder;
    auto unpack_and_swap = [&archive, folder] { return updater::install(*archive, folder); };
    auto installed = co_await runtime::blocking(unpack_and_swap);
    if (!installed) co_return reply(Result<bool>(error(installed.error())));
    release_from_quarantine();
    // Kept in the host, the lock outlives this task, so no other install starts between the swap
    // and the exit.
    host->restarting.emplace(std::move(guard));
    // On success the reply is kept and not called here, since the program is about to be replaced.
    host->unanswered.emplace(std::move(reply));
    host->restart(app, folder / updater::kProgram, restart_arguments(app));
}

void release_from_quarantine() {}

void release_name_for_restart() {
    std::lock_guard g(pending_lock);
    // Frees the name only when a restart is due, so that the new program can take it. `pending` is
    // left in place for restart_if_asked.
    if (pending) platform::release_bus_name();
}

void restart_if_asked() {
    std::optional<PendingRestart> next;
    {
        std::lock_guard g(pending_lock);
        // Takes the request out under the lock, so a second call finds none.
        next.swap(pending);
    }
    if (!next) return;
    // The pointers lead into `next`, which must stay unchanged until the exec. execv does not
    // write to the texts, which is why the const_cast holds, and it needs the null at the end.
    std::vector<char*> argv{const_cast<char*>(next->program.c_str())};
    for (auto& a : next->arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Returns only on failure; otherwise the same process goes on as the new program.
    execv(next->program.c_str(), argv.data());
    std::cerr << "the updated program cannot be started: " << std::strerror(errno) << std::endl;
    // Without the exit handlers: they would answer the install's call to a page that has gone.
    std::_Exit(1);
}

}  // namespace velmor::updates
