// The updater: asks the update endpoints, downloads and verifies an update, and puts it in place
// of the program's folder. Ours, in the Linux form: an update is a gzip-compressed tar of the
// program's folder (the program `velmor` and `web-extensions/`), signed with Ed25519.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "net.h"
#include "result.h"
#include "runtime/runtime.h"

namespace velmor::updater {

using Bytes = std::vector<std::uint8_t>;

// A wrong server must not exhaust memory or disk.
inline constexpr std::uint64_t kDownloadLimit = 512ull << 20;
inline constexpr std::size_t kManifestLimit = 1u << 20;
inline constexpr std::size_t kEntryLimit = 10'000;
inline constexpr std::uint64_t kUnpackedLimit = 1ull << 30;

// The program inside the folder.
inline constexpr const char* kProgram = "velmor";

struct Settings {
    std::vector<net::urls::url> endpoints;
    Bytes pubkey;  // a raw Ed25519 key, 32 bytes
};

// Reads the "updater" plugin settings: `pubkey` the base64 of a raw 32-byte Ed25519 key,
// `endpoints` https URLs.
Result<Settings> read_settings(const nlohmann::json& updater);

struct Update {
    std::string version;
    std::optional<std::string> notes;
    net::urls::url url;  // of the archive
    Bytes signature;     // Ed25519, 64 bytes, over the whole archive
};

// Reads a manifest {"version", "notes", "url", "signature"}: the update, or none when its version
// is not above the running one.
Result<std::optional<Update>> read_manifest(std::string_view body, const config::SemVer& running);

// Whether the signature over the bytes holds under the key.
Result<void> verify(const Bytes& archive, const Bytes& signature, const Bytes& pubkey);

class Updater {
public:
    // From the plugin settings; `client` is the base of the exchange clients it builds.
    static Result<Updater> build(const nlohmann::json& plugins, net::ClientSettings client, config::SemVer running);

    // Asks the endpoints in order; the first that answers decides.
    runtime::Task<Result<std::optional<Update>>> check() const;

    // Called for each piece as it arrives: bytes so far, and the Content-Length when there is one.
    using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;
    // The whole archive, held in memory; stops beyond `limit` bytes.
    runtime::Task<Result<Bytes>> download(const Update& update, Progress progress,
                                          std::uint64_t limit = kDownloadLimit) const;

    Result<void> verify(const Bytes& archive, const Update& update) const {
        return updater::verify(archive, update.signature, settings_.pubkey);
    }

private:
    Updater(Settings settings, net::ClientSettings client, config::SemVer running)
        : settings_(std::move(settings)), client_(std::move(client)), running_(std::move(running)) {}
    Settings settings_;
    net::ClientSettings client_;
    config::SemVer running_;
};

// ---- installing --------------------------------------------------------------------------------

// The renames of the swap; tests replace them to see the fallback and its restore. Each answers
// 0, or -1 with errno set.
struct Renames {
    std::function<int(const char* a, const char* b)> exchange;  // swaps two paths atomically
    std::function<int(const char* from, const char* to)> rename;
    static Renames system();
};

// Puts the verified archive in place of `folder` (the program's folder): refuses a folder that
// holds anything besides the program and web-extensions/ or whose parent cannot be written,
// removes staging folders left by an interrupted attempt, unpacks into a new staging folder
// beside it, swaps the two and removes the old copy. On failure the folder is as it was.
Result<void> install(const Bytes& archive, const std::filesystem::path& folder,
                     const Renames& renames = Renames::system());

// Unpacks the archive into `into` (an empty folder), under the archive rules: regular files and
// folders only, no absolute names or "..", modes 0755 or 0644, at most kEntryLimit entries and
// kUnpackedLimit bytes, an executable program at the top.
Result<void> unpack(const Bytes& archive, const std::filesystem::path& into);

}  // namespace velmor::updater
