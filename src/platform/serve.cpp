/*
 * Turns a request path into a response from the asset table. serve_asset cuts and decodes the
 * path, tries a fixed series of candidate files, picks the content type and, for an HTML document,
 * fills in the script nonce and builds the policy. The nonce comes before the policy because the
 * same value has to stand in the document and in the header. No changing state is kept between
 * calls.
 */
#include "platform/serve.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "ascii.h"
#include "result.h"
#include "utf8.h"

namespace velmor::platform {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Looks only at the last segment, so a dot in a folder name does not count: "x/App.JS" gives "js",
// "a.b/c" gives an empty string.
std::string extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : ascii::lower(name.substr(dot + 1));
}

// The size test comes first, so a body shorter than the signature is never read past its end.
bool starts(const Bytes& b, std::size_t at, std::string_view sig) {
    return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

std::string sniff(const Bytes& b) {
    using namespace std::string_view_literals;
    struct Signature {
        std::size_t at;
        std::string_view bytes;
        const char* type;
    };
    // The first match wins, so "ftypavif" has to stand before the shorter "ftyp" at the same
    // offset, or AVIF images would be typed as MP4. The sv suffix keeps zero bytes inside a
    // signature, where a plain C string would end.
    static const std::array<Signature, 20> signatures{{
        {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
        {0, "\xff\xd8\xff"sv, "image/jpeg"},
        {0, "GIF87a"sv, "image/gif"},
        {0, "GIF89a"sv, "image/gif"},
        {8, "WEBP"sv, "image/webp"},
        {4, "ftypavif"sv, "image/avif"},
        {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
        {0, "BM"sv, "image/bmp"},
        {0, "wOFF"sv, "application/font-woff"},
        {0, "wOF2"sv, "application/font-woff"},
        {0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
        {0, "OTTO"sv, "application/font-sfnt"},
        {0, "%PDF"sv, "application/pdf"},
        {0, "\x00""asm"sv, "application/wasm"},
        {0, "PK\x03\x04"sv, "application/zip"},
        {0, "\x1f\x8b"sv, "application/gzip"},
        {0, "ID3"sv, "audio/mpeg"},
        {0, "OggS"sv, "audio/ogg"},
        {4, "ftyp"sv, "video/mp4"},
        {0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    }};
    // The one entry at offset 8, WEBP, also needs "RIFF" at the start of the body.
    for (const auto& s : signatures)
        if (starts(b, s.at, s.bytes) && (s.at != 8 || starts(b, 0, "RIFF"))) return s.type;
    return "text/html";
}

// Aborts when there is no randomness, since a guessable nonce would let injected scripts pass the
// policy.
std::string random_nonce() {
    std::uint64_t n = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1) fatal("no random numbers for a script nonce");
    return std::to_string(n);
}

bool ends_with_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

std::string_view uri_path(std::string_view uri) {
    auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return uri;
    auto rest = uri.substr(scheme + 3);
    auto start = rest.find_first_of("/?#");
    return start == std::string_view::npos ? std::string_view() : rest.substr(start);
}

std::string uri_origin(std::string_view uri) {
    auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return {};
    auto authority = uri.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return ascii::lower(uri.substr(0, scheme)) + "://" + std::string(authority);
}

// Works in two passes, because one UTF-8 character may be spread over several escapes and can be
// checked only once all its bytes are decoded.
std::string percent_decode_lossy(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two more characters after the '%'; a cut-off or non-hex escape such as "%4" or
        // "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(text[i]);
    }
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto step = utf8_step(raw, i);
        if (step.valid) out.append(raw, i, step.length);
        else out += "\xef\xbf\xbd";
        i += step.length;
    }
    return out;
}

std::string content_type_for(std::string_view path, const Bytes& body) {
    const std::string ext = extension_of(path);
    if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
    if (ext == "csv") return "text/csv";
    if (ext == "html") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "json") return "application/json";
    if (ext == "jsonld") return "application/ld+json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "txt") return "text/plain";
    return sniff(body);
}

std::string content_security_policy(const std::map<std::string, std::string>& directives,
                                    const std::vector<std::string>& exempt, const std::vector<std::string>& hashes,
                                    const std::optional<std::string>& nonce) {
    std::string out;
    for (const auto& [name, sources] : directives) {
        if (!out.empty()) out += "; ";
        out += name + " " + sources;
        // Exemption matters for script-src alone; the other directives are never extended. With
        // nonce 7, "script-src 'self'" becomes "script-src 'self' 'nonce-7'".
        if (name != "script-src" || std::find(exempt.begin(), exempt.end(), name) != exempt.end()) continue;
        if (nonce) out += " 'nonce-" + *nonce + "'";
        for (const auto& h : hashes) out += " " + h;
    }
    return out;
}

AssetResponse serve_asset(const AssetTable& table, const config::Context& context, std::string_view request,
                          const std::function<std::string()>& nonce) {
    // 1. The path without query and fragment.
    auto path = request.substr(0, request.find_first_of("?#"));
    // 2. One trailing "/" dropped, then percent-decoded.
    if (path.ends_with('/')) path.remove_suffix(1);
    // Decoding follows the cut at "?" and "#", so an escaped "%3F" stays part of the file name.
    std::string wanted = percent_decode_lossy(path);
    if (wanted.empty()) wanted = "index.html";
    // 3. The first candidate that exists (and decodes).
    AssetResponse r;
    std::string answered;
    for (const std::string& candidate : {wanted, wanted + ".html", wanted + "/index.html", std::string("index.html")}) {
        // "/about" tries "/about", "/about.html", "/about/index.html" and last "index.html", so an
        // unknown path gets the root page with status 200.
        if (auto body = table.get(candidate)) {
            r.body = std::move(*body);
            // The leading slash gives the hash lookup one form of path, and makes `answered`
            // non-empty whenever a file was found.
            answered = candidate.starts_with('/') ? candidate : "/" + candidate;
            break;
        }
    }
    if (answered.empty()) {
        const std::string text = "the page has no index.html";
        return {500, "text/plain", std::nullopt, Bytes(text.begin(), text.end())};
    }
    // 5. Typed by the path asked for, not the file that answered.
    r.content_type = content_type_for(wanted, r.body);
    // 6. The policy of an HTML document.
    if (ends_with_html(answered)) {
        std::optional<std::string> script_nonce;
        std::string_view body(reinterpret_cast<const char*>(r.body.data()), r.body.size());
        if (body.find(SCRIPT_NONCE_PLACEHOLDER) != std::string_view::npos) {
            // One nonce serves every placeholder of the document and the header; without a
            // placeholder none is made.
            script_nonce = nonce();
            std::string text(body);
            for (auto at = text.find(SCRIPT_NONCE_PLACEHOLDER); at != std::string::npos;
                 at = text.find(SCRIPT_NONCE_PLACEHOLDER, at + script_nonce->size()))
                text.replace(at, SCRIPT_NONCE_PLACEHOLDER.size(), *script_nonce);
            r.body.assign(text.begin(), text.end());
        }
        r.content_security_policy =
            content_security_policy(context.csp, context.csp_exempt, table.policy_hashes(answered), script_nonce);
    }
    return r;
}

AssetResponse serve_asset(const AssetTable& table, const config::Context& context, std::string_view path) {
    return serve_asset(table, context, path, random_nonce);
}

}  // namespace velmor::platform
