/*
 * Turns URL text into normalised URLs, decides which origins they and redirects may reach, and
 * assembles the two HTTP clients. Text goes through prepare, which re-encodes it for Boost.URL's
 * strict parser, then parse_url, which normalises scheme, host, port and path; resolve_reference
 * ends in parse_url too, so redirect targets take the same form. origin_key reduces a URL to a
 * comparable string, on which is_allowed_origin decides for both checked and redirect_policy. It
 * compares the text as it stands, so a URL has to be normalised before its origin is judged.
 */
#include "net.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <idn2.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/url/parse.hpp>

#include "ascii.h"
#include "build_config.h"
#include "net_exchange.h"
#include "net_socket.h"
#include "platform/proxy.h"
#include "utf8.h"

namespace velmor::net {

// ---- errors ----------------------------------------------------------------------------------

std::string describe(const Error& error) {
    std::string text = error.text();
    for (const Error* cause = error.cause(); cause; cause = cause->cause()) text += ": " + cause->text();
    return text;
}

// ---- URLs ------------------------------------------------------------------------------------

namespace {

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// Expects a lower-case scheme. None for other schemes compares unequal to every number, so
// parse_url keeps their ports.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool is_unreserved(char c) {
    return ascii::is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Takes the byte unsigned so that both halves index within the sixteen digits: a blank, 0x20,
// gives "%20" and 0xE9 gives "%E9".
void percent_encode(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
}

// The scheme at the start of the text, lower-cased, when it has one.
std::optional<std::string> scheme_of(std::string_view text) {
    // Every character before the first colon must fit a scheme: "a/b:c" has none because of the
    // slash, while "localhost:8080" reads as scheme "localhost".
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !ascii::is_alpha(text[0]))
        return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!ascii::is_alnum(c) && !in_set(c, "+-.")) return std::nullopt;
        scheme += ascii::lower(c);
    }
    return scheme;
}

// Rewrites a URL or a relative reference so that an RFC 3986 parser takes what a browser's parser
// takes: surrounding blanks and controls stripped, tabs and line breaks dropped, backslashes of a
// web URL read as slashes, and every character the grammar does not allow where it stands
// percent-encoded. `web`: whether the (base) URL has a web scheme.
std::string prepare(std::string_view in, bool web) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // at either end would be stripped as controls.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!in.empty() && is_c0_or_space(in.front())) in.remove_prefix(1);
    while (!in.empty() && is_c0_or_space(in.back())) in.remove_suffix(1);

    // Dropped before the scheme is looked for, so a line break inside "ht\ntp:" does not hide it.
    std::string text;
    for (char c : in)
        if (c != '\t' && c != '\n' && c != '\r') text += c;

    std::string out;
    std::size_t i = 0;
    // A scheme in the text itself outranks the caller's `web`, which therefore counts for relative
    // references alone. From here on `i` is the offset of the first character not yet copied to
    // `out`.
    if (auto scheme = scheme_of(text)) {
        web = is_web_scheme(*scheme);
        i = scheme->size() + 1;
        out = text.substr(0, i);
    }
    if (web) {
        // Backslashes after the first "?" or "#" are data and stay as they are; the loop at the
        // end percent-encodes them.
        auto end = std::min(text.find_first_of("?#", i), text.size());
        for (std::size_t k = i; k < end; ++k)
            if (text[k] == '\\') text[k] = '/';
    }
    // Keeps an existing escape from being encoded twice: "%2F" passes, while "%zz" becomes
    // "%25zz". Both digits must lie before `end`, so an escape cut off by the end of its part has
    // its "%" encoded. Only the "%" is judged here; the digits follow as ordinary characters.
    auto escape_at = [&](std::size_t k, std::size_t end) {
        return text[k] == '%' && k + 2 < end && ascii::is_hex(text[k + 1]) && ascii::is_hex(text[k + 2]);
    };
    // The authority: userinfo, host and port.
    if (text.compare(i, 2, "//") == 0) {
        out += "//";
        i += 2;
        auto end = std::min(text.find_first_of("/?#", i), text.size());
        for (; i < end; ++i) {
            char c = text[i];
            if (is_unreserved(c) || in_set(c, "!$&'()*+,;=:@[]") || escape_at(i, end))
                out += c;
            else
                percent_encode(out, static_cast<unsigned char>(c));
        }
    }
    // Path, query and fragment.
    bool in_fragment = false;
    // The first "#" starts the fragment and any later one is encoded: "a#b#c" becomes "a#b%23c".
    // Square brackets, allowed in the authority above, are encoded here.
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '#' && !in_fragment) {
            in_fragment = true;
            out += c;
        } else if (is_unreserved(c) || in_set(c, "!$&'()*+,;=:@/?") || escape_at(i, text.size())) {
            out += c;
        } else {
            percent_encode(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// RFC 3986 section 5.2.4, on the encoded path.
std::string remove_dot_segments(std::string_view path) {
    // Moves segments from the front of `in` to `out` until `in` is empty. For "/a/b/../c", `out`
    // grows to "/a/b", "/../" then shortens `in` to "/c" and `out` to "/a", and the result is
    // "/a/c".
    std::string in(path), out;
    // Removes the last segment together with its slash. On an empty `out` it does nothing, so ".."
    // cannot climb above the root: "/../a" gives "/a".
    auto drop_last = [&] {
        auto slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.erase(0, 3);
        } else if (in.starts_with("./")) {
            in.erase(0, 2);
        } else if (in.starts_with("/./")) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.replace(0, 4, "/");
            drop_last();
        } else if (in == "/..") {
            in = "/";
            drop_last();
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // A leading slash belongs to the segment that follows it, so the search starts behind
            // it; otherwise the segment would be empty and the loop would not advance.
            auto next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// A host name as a browser keeps it: lower case, international names in their ASCII form.
Result<std::string> normalize_host_name(const std::string& decoded) {
    // The check runs on the percent-decoded name, so "a%2Fb" is refused as "a/b". Refusing
    // everything below 0x21 also excludes NUL, at which the C string passed to idn2 would end
    // early.
    for (unsigned char c : decoded)
        if (c < 0x21 || in_set(static_cast<char>(c), "#%/:<>?@[\\]^|") || c == 0x7F)
            return error("invalid domain character");
    bool ascii = true;
    for (unsigned char c : decoded) ascii = ascii && c < 0x80;
    std::string host;
    if (ascii) {
        host = decoded;
    } else {
        // The library allocates the converted name; it is copied into `host` before being released
        // with idn2_free.
        char* out = nullptr;
        int rc = idn2_to_ascii_8z(decoded.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (rc != IDN2_OK) return error("invalid international domain name");
        host = out;
        idn2_free(out);
    }
    // The local bool `ascii` does not get in the way: a name before "::" is looked up among
    // namespaces and types, not variables.
    host = ascii::lower(host);
    if (host.empty()) return error("empty host");
    return host;
}

// Split at Unicode white space, as the allowed-origin list is; an ill-formed sequence is no space.
std::vector<std::string_view> split_white_space(std::string_view text) {
    // The pieces are views into `text`, which must outlive them. `start` is the offset just after
    // the last white space, so a run of spaces yields no empty pieces.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = utf8_step(text, i);
        if (step.valid && is_white_space(utf8_decode_lossy(text.substr(i, step.length)).front())) {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + step.length;
        }
        i += step.length;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

void keep_alive(int fd, const ClientSettings& settings) {
    // The kernel takes these options as int, the times in whole seconds. Results are not checked:
    // a socket that refuses an option is still used, with the system's value for it.
    const int on = 1;
    const int idle = static_cast<int>(settings.tcp_keepalive.count());
    const int interval = static_cast<int>(settings.tcp_keepalive_interval.count());
    const int count = settings.tcp_keepalive_count;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

Result<urls::url> parse_url(std::string_view text) {
    // False is only a starting value, as an absolute URL's own scheme decides how it is prepared.
    // The scheme test that follows gives relative text the fixed kRelativeWithoutBase message
    // instead of the parser's own.
    std::string prepared = prepare(text, false);
    if (!scheme_of(prepared)) return error(std::string(kRelativeWithoutBase));
    auto parsed = urls::parse_uri(prepared);
    if (!parsed) return error(parsed.error().message());
    // The parse result is only a view into `prepared`; this copy owns its text and can be edited
    // and returned.
    urls::url url(*parsed);

    // Lowered first because is_web_scheme and default_port match lower-case names only.
    std::string scheme = ascii::lower(url.scheme());
    url.set_scheme(scheme);
    bool web = is_web_scheme(scheme);

    if (url.has_authority()) {
        if (url.host_type() == urls::host_type::name) {
            std::string decoded = url.host();
            if (decoded.empty()) {
                if (web) return error("empty host");
            } else {
                auto host = normalize_host_name(decoded);
                if (!host) return error(host.error());
                url.set_host_name(*host);
            }
        } else if (url.host_type() == urls::host_type::ipv6) {
            // Hexadecimal digits of an IPv6 address may come in either case; one spelling is
            // needed for origins to compare equal.
            url.set_encoded_host(ascii::lower(url.encoded_host()));
        }
        if (url.has_port()) {
            auto port = url.port();
            unsigned value = 0;
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (port.empty()) {
                url.remove_port();
            } else if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
                return error("invalid port number");
            } else if (default_port(scheme) == value) {
                url.remove_port();
            } else {
                url.set_port_number(static_cast<std::uint16_t>(value));
            }
        }
    } else if (web) {
        // A web URL without "//", such as "http:foo", ends here.
        return error("empty host");
    }

    // Works on the encoded path, so an encoded slash "%2F" does not count as a segment boundary.
    std::string path = remove_dot_segments(url.encoded_path());
    if (path.empty() && web) path = "/";
    if (path == "/") {
        // Boost.URL 1.81 writes a path set to "/" as "/./".
        url.set_encoded_path("");
        url.set_path_absolute(true);
    } else if (path != url.encoded_path()) {
        url.set_encoded_path(path);
    }
    return url;
}

std::optional<urls::url> resolve_reference(const urls::url& base, std::string_view reference) {
    // The base's scheme decides how backslashes in a reference without its own scheme are read:
    // "\\h\x" against an https base is "//h/x".
    std::string prepared = prepare(reference, is_web_scheme(base.scheme()));
    auto ref = urls::parse_uri_reference(prepared);
    if (!ref) return std::nullopt;
    urls::url resolved;
    if (!urls::resolve(base, *ref, resolved)) return std::nullopt;
    // A reference may name a new host or port, so the resolved text passes through the full
    // normalisation and its errors too.
    auto normalized = parse_url(resolved.buffer());
    if (!normalized) return std::nullopt;
    return *normalized;
}

std::optional<std::string> origin_key(urls::url_view url) {
    std::string_view scheme = url.scheme();
    std::string mapped;
    if (scheme == "http" || scheme == "ws") {
        mapped = "http";
    } else if (scheme == "https" || scheme == "wss") {
        mapped = "https";
    } else {
        return std::nullopt;
    }
    if (!url.has_authority() || url.host_type() == urls::host_type::none || url.encoded_host().empty())
        return std::nullopt;
    // Dereferencing is valid because the branches above let through only the four schemes that
    // have a default port.
    std::uint16_t port = url.has_port() ? url.port_number() : *default_port(scheme);
    return mapped + "://" + std::string(url.encoded_host()) + ":" + std::to_string(port);
}

bool is_allowed_origin(std::string_view list, urls::url_view url) {
    auto key = origin_key(url);
    // Must come before the loop: two empty optionals compare equal, so a URL without an origin
    // would otherwise match a list entry that has none either.
    if (!key) return false;
    for (auto piece : split_white_space(list)) {
        auto parsed = parse_url(piece);
        // An entry that does not parse allows nothing, and the rest of the list still counts. An
        // empty list allows no URL.
        if (!parsed) continue;
        if (origin_key(*parsed) == key) return true;
    }
    return false;
}

const std::string& allowed_origins() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string list = VELMOR_BUILD_API_ORIGIN;
    return list;
}

Result<urls::url> checked(std::string_view url) { return checked(url, allowed_origins()); }

Result<urls::url> checked(std::string_view text, std::string_view allowed) {
    auto url = parse_url(text);
    if (!url) return error("invalid url: " + url.error());
    if (!is_allowed_origin(allowed, *url)) {
        // The host is named in the message; a URL without one, such as "data:x", shows "?".
        std::string host = url->has_authority() && !url->encoded_host().empty() ? std::string(url->encoded_host()) : "?";
        return error("blocked: " + host + " is not an Velmor host");
    }
    return url;
}

std::optional<std::string> redirect_policy(const RedirectAttempt& attempt) {
    return redirect_policy(attempt, allowed_origins());
}

std::optional<std::string> redirect_policy(const RedirectAttempt& attempt, std::string_view allowed) {
    // `previous` includes the first request, so six entries mean five redirects already followed,
    // and the sixth is stopped. The count is tested before the origin, which ends a loop between
    // allowed URLs as well.
    if (attempt.previous.size() >= 6) return "too many redirects";
    if (is_allowed_origin(allowed, attempt.next)) return std::nullopt;
    return "redirect to a host outside of the app";
}

// The views refer to string literals and stay valid for the whole run.
std::string_view reason_phrase(unsigned status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

// ---- clients ----------------------------------------------------------------------------------

namespace {

// Only the first proxy the platform lists is used; later ones are not tried as fallbacks. The
// exchange client calls this through runtime::blocking for each request it sends, each redirect
// hop included, so a changed system setting can take effect on the next one.
std::optional<std::string> system_proxy(const std::string& url) {
    auto proxies = platform::proxies_for(url);
    if (proxies.empty() || proxies.front() == "direct://") return std::nullopt;
    return proxies.front();
}

}  // namespace

ClientSettings build_client(const std::string& user_agent) {
    ClientSettings s;
    s.user_agent = user_agent;
    s.proxy = system_proxy;
#if VELMOR_DEVELOPMENT
    // The local stand-in's authority (made by the set-up); without it the stand-in is not trusted.
    std::ifstream in(VELMOR_BUILD_DEV_CA, std::ios::binary);
    std::ostringstream pem;
    pem << in.rdbuf();
    // A missing or empty file adds no entry. An entry without a readable certificate would make
    // ExchangeClient::create fail, and with it the whole build.
    if (in && !pem.str().empty()) s.authorities.push_back(pem.str());
#endif
    return s;
}

Result<urls::url> Net::checked(std::string_view url) const {
    // Reads the same list that ExchangeClient::send applies to redirects, so the gate and the
    // redirects agree. The namespace is spelt out because the member function hides the free one.
    return net::checked(url, exchange_client->settings().allowed_origins);
}

Result<std::shared_ptr<Net>> build(const std::string& user_agent) { return build(build_client(user_agent)); }

// Either client's failure is passed on and no Net is made; an exchange client already created is
// then released by its shared pointer.
Result<std::shared_ptr<Net>> build(const ClientSettings& settings) {
    auto exchange = ExchangeClient::create(settings);
    if (!exchange) return error(exchange.error());
    auto socket = SocketClient::create(settings);
    if (!socket) return error(socket.error());
    return std::make_shared<Net>(*exchange, *socket);
}

}  // namespace velmor::net
