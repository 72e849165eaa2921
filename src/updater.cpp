/*
 * Finds, fetches and checks an update. Updater::build turns the plugin settings into a key and
 * https endpoints, check asks the endpoints one after another until one gives a usable answer, and
 * download collects the archive in memory. Both send their request through get and collect the
 * body with read_body, whose hook can stop it after any piece. Failures travel back as texts in a
 * Result. download does not look at the signature, so its bytes must pass verify before they are
 * installed.
 */
#include "updater.h"

#include <openssl/evp.h>

#include <charconv>

#include "net_exchange.h"
#include "runtime/cancel.h"

namespace velmor::updater {

namespace {

// Strict base64: whole groups of four, padding only at the end.
std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // Three bytes for each group of four, padding included: 44 characters need 33.
    Bytes out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded bytes, so it is taken off by hand: a 32-byte key
    // is 44 characters ending in one '=', decodes to 33 bytes and is cut to 32.
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    if (text.substr(0, text.size() - pad).find('=') != std::string_view::npos) return std::nullopt;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

Result<net::urls::url> https_url(std::string_view text, std::string_view what) {
    auto url = net::parse_url(text);
    if (!url) return error("the " + std::string(what) + " is not a URL: " + url.error());
    if (url->scheme() != "https") return error("the " + std::string(what) + " is not an https URL: " + std::string(text));
    return *url;
}

std::optional<std::uint64_t> content_length(const net::Headers& headers) {
    for (const auto& [name, value] : headers) {
        // An exact comparison, so it relies on header names being held in lower case.
        if (name != "content-length") continue;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole value must be a number that fits: "12a" or an overflowing one counts as no
        // length, and the download goes on without a total.
        if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

std::string too_large(std::uint64_t limit) {
    // The shift by 20 turns bytes into whole MiB, rounded down: the default limit of 512 << 20
    // reads as 512.
    return "the update is larger than " + std::to_string(limit >> 20) + " MiB, so it is not downloaded";
}

// A response with the client that carries its body.
struct Answer {
    std::shared_ptr<net::ExchangeClient> client;
    net::Response response;
};

// A GET on a client of its own that leaves the body as the server sent it and follows redirects
// only to `origins`.
runtime::Task<Result<Answer>> get(net::ClientSettings settings, std::string origins, net::urls::url url) {
    settings.allowed_origins = std::move(origins);
    auto client = net::ExchangeClient::create(settings);
    if (!client) co_return error(client.error());
    // Without a content coding, the bytes received can be compared with the Content-Length.
    net::Request request{.method = "GET", .url = std::move(url), .identity_encoding = true};
    auto response = co_await (*client)->send(std::move(request));
    if (!response) co_return error(response.error());
    co_return Answer{std::move(*client), std::move(*response)};
}

// Sees the bytes so far after each piece; a text stops the body there.
using Piece = std::function<std::optional<std::string>(const Bytes&)>;

// Reads a body piece by piece, up to about `limit` bytes.
runtime::Task<Result<Bytes>> read_body(net::Body& body, std::size_t limit, const Piece& piece) {
    Bytes out;
    runtime::CancellationToken never;
    for (;;) {
        // The size before and after the take tells whether anything came. Only a turn that brought
        // nothing, no error and no end waits; otherwise the loop takes again at once.
        std::size_t before = out.size();
        auto taken = body.take(out, limit);
        // The hook runs before the error and the end are looked at, so the last piece is checked
        // and reported too.
        if (out.size() > before)
            if (auto stop = piece(out)) co_return error(*stop);
        if (taken.error) co_return error(*taken.error);
        if (taken.end) co_return out;
        if (out.size() == before) co_await body.ready(never);
    }
}

}  // namespace

Result<Settings> read_settings(const nlohmann::json& updater) {
    if (!updater.is_object()) return error("the updater settings are not an object");
    auto key = updater.find("pubkey");
    if (key == updater.end() || !key->is_string()) return error("the update key is not a text");
    auto raw = base64_decode(key->get_ref<const std::string&>());
    if (!raw || raw->size() != 32) return error("the update key is not the base64 of a 32-byte Ed25519 key");
    auto list = updater.find("endpoints");
    // An empty list is refused here, since check would have nobody to ask.
    if (list == updater.end() || !list->is_array() || list->empty()) return error("there are no update endpoints");
    Settings s{.pubkey = std::move(*raw)};
    for (const auto& e : *list) {
        if (!e.is_string()) return error("an update endpoint is not a text");
        auto url = https_url(e.get_ref<const std::string&>(), "update endpoint");
        if (!url) return error(url.error());
        s.endpoints.push_back(std::move(*url));
    }
    return s;
}

Result<std::optional<Update>> read_manifest(std::string_view body, const config::SemVer& running) {
    // With exceptions turned off, broken JSON comes back as a discarded value and becomes an
    // ordinary error.
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return error("the update manifest is not a JSON object");
    // Gives null for a missing field and for one that is not a text. The pointer leads into `j`,
    // so it is good only as long as `j` lives.
    auto text = [&](const char* key) -> const std::string* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string* version = text("version");
    if (!version) return error("the update manifest has no version");
    auto parsed = config::SemVer::parse(*version);
    if (!parsed) return error("the update manifest's version is not a semantic version: " + *version);
    std::optional<std::string> notes;
    // Missing or null notes are allowed, but notes of another type fail the whole manifest.
    if (auto it = j.find("notes"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) return error("the update manifest's notes are not a text");
        notes = it->get<std::string>();
    }
    const std::string* url = text("url");
    if (!url) return error("the update manifest has no url");
    auto archive = https_url(*url, "update's url");
    if (!archive) return error(archive.error());
    const std::string* signature = text("signature");
    auto raw = signature ? base64_decode(*signature) : std::nullopt;
    if (!raw || raw->size() != 64) return error("the update manifest's signature is not the base64 of 64 bytes");
    // Compared last, so a malformed manifest is an error even when its version is old. With 1.2.0
    // running, 1.2.0 and 1.1.9 give none, and 1.3.0 gives the update.
    if (parsed->precedence(running) <= 0) return std::optional<Update>();
    return std::optional<Update>(Update{*version, std::move(notes), std::move(*archive), std::move(*raw)});
}

Result<void> verify(const Bytes& archive, const Bytes& signature, const Bytes& pubkey) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pubkey.data(), pubkey.size());
    if (!key) return error("the update key cannot be read");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 signs the whole message at once: no digest, no streaming update.
    bool good = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                EVP_DigestVerify(ctx, signature.data(), signature.size(), archive.data(), archive.size()) == 1;
    // The outcome is kept in `good` so that both objects are freed on success and on failure;
    // EVP_MD_CTX_free accepts the null of a failed allocation.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!good) return error("the update's signature does not match");
    return {};
}

Result<Updater> Updater::build(const nlohmann::json& plugins, net::ClientSettings client, config::SemVer running) {
    auto it = plugins.find("updater");
    // A missing section becomes a JSON null, which read_settings refuses as not an object.
    auto settings = read_settings(it == plugins.end() ? nlohmann::json() : *it);
    if (!settings) return error(settings.error());
    return Updater(std::move(*settings), std::move(client), std::move(running));
}

runtime::Task<Result<std::optional<Update>>> Updater::check() const {
    std::string origins;
    // The list holds every endpoint, separated by spaces, so one endpoint may redirect to the
    // origin of another.
    for (const auto& e : settings_.endpoints) origins += std::string(e.buffer()) + " ";
    // Each failed endpoint overwrites this text; the caller sees the last one, and only when no
    // endpoint gave an answer.
    std::string failure = "no update endpoint answered";
    for (const auto& endpoint : settings_.endpoints) {
        auto answer = co_await get(client_, origins, endpoint);
        if (!answer) {
            failure = answer.error();
            continue;
        }
        auto* response = &answer->response;
        // A 204 is a full answer, "no update": the endpoints after it are not asked.
        if (response->status == 204) co_return std::optional<Update>();
        if (response->status != 200) {
            failure = "the update endpoint answered " + std::to_string(response->status) + " " +
                      std::string(net::reason_phrase(response->status));
            continue;
        }
        // Named, not written in the co_await: GCC 12 destroys such a temporary twice.
        Piece piece = [](const Bytes& b) -> std::optional<std::string> {
            if (b.size() > kManifestLimit) return "the update manifest is too large";
            return std::nullopt;
        };
        auto body = co_await read_body(response->body, kManifestLimit, piece);
        if (!body) {
            failure = body.error();
            continue;
        }
        auto update = read_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), running_);
        // A readable manifest ends the search even when it holds no newer version; only an
        // unreadable one moves on to the next endpoint.
        if (update) co_return update;
        failure = update.error();
    }
    co_return error(failure);
}

runtime::Task<Result<Bytes>> Updater::download(const Update& update, Progress progress, std::uint64_t limit) const {
    // Redirects are held to the archive's own origin here, not to those of the endpoints.
    auto origin = net::origin_key(update.url);
    auto answer = co_await get(client_, origin.value_or(""), update.url);
    if (!answer) co_return error(answer.error());
    auto* response = &answer->response;
    if (response->status < 200 || response->status > 299)
        co_return error("Download request failed with status: " + std::to_string(response->status) + " " +
                        std::string(net::reason_phrase(response->status)));
    auto total = content_length(response->headers);
    // A declared length above the limit fails before any of the body is read. A missing or false
    // one is caught by the piece below, which counts what really arrives.
    if (total && *total > limit) co_return error(too_large(limit));
    // The captures by reference hold because this frame stays suspended until read_body has ended.
    Piece piece = [&](const Bytes& so_far) -> std::optional<std::string> {
        if (so_far.size() > limit) return too_large(limit);
        progress(so_far.size(), total);
        return std::nullopt;
    };
    // An archive of exactly `limit` bytes passes the piece's test; the extra byte leaves room for
    // the excess that makes it fail.
    co_return co_await read_body(response->body, limit + 1, piece);
}

}  // namespace velmor::updater
