/*
 * Turns one custom-scheme web request into an Invocation and hands it to the router. A CORS
 * preflight is answered on the spot; any other request gets a responder first, so that a wrong
 * method can be refused through it before the body is read. The content type decides whether the
 * body travels as raw bytes or is parsed as JSON, and the Origin header decides the flag given to
 * the router.
 */
#include "platform/ipc_scheme.h"

#include "ascii.h"
#include "config.h"
#include "platform/responders.h"
#include "platform/scheme_reply.h"
#include "platform/serve.h"

namespace velmor::platform {

namespace {

Bytes read_body(WebKitURISchemeRequest* request) {
    Bytes out;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return out;
    std::uint8_t buffer[65536];
    gsize got = 0;
    while (g_input_stream_read_all(body, buffer, sizeof buffer, &got, nullptr, nullptr) && got > 0) {
        out.insert(out.end(), buffer, buffer + got);
        // The read fills the buffer unless the stream ends, so a short count means the end; a body
        // of exactly 65536 bytes takes a second read that gets 0.
        if (got < sizeof buffer) break;
    }
    g_object_unref(body);
    return out;
}

}  // namespace

void serve_ipc(WebKitURISchemeRequest* request, IpcRouter& router, const std::string& label) {
    std::map<std::string, std::string> headers;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        const char *name, *value;
        soup_message_headers_iter_init(&it, h);
        while (soup_message_headers_iter_next(&it, &name, &value)) headers[ascii::lower(name)] = value;
    }
    auto header = [&headers](const char* name) {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    };
    const std::string origin = header("origin");
    const char* method_name = webkit_uri_scheme_request_get_http_method(request);
    const std::string method = method_name ? method_name : "GET";
    if (method == "OPTIONS") {
        Headers preflight = cors(origin);
        preflight.emplace_back("Access-Control-Allow-Methods", "POST");
        const auto asked = header("access-control-request-headers");
        preflight.emplace_back("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
        preflight.emplace_back("Access-Control-Max-Age", "600");
        g_object_ref(request);
        return finish(request, 204, "text/plain", {}, std::move(preflight));
    }

    // Must come before the header map is moved into the call, since the lookup refers to that same
    // map.
    const bool raw = header("content-type").starts_with("application/octet-stream");
    auto responder = scheme_responder(request, origin);
    std::string path(uri_path(webkit_uri_scheme_request_get_uri(request)));
    path = path.substr(0, path.find_first_of("?#"));
    Invocation call;
    // Decoding follows the cut at ? and #, so `/a%3Fb` names the command `a?b`. An empty path
    // skips substr(1), which would throw.
    call.command = percent_decode_lossy(path.empty() ? path : path.substr(1));
    call.headers = std::move(headers);
    call.responder = responder;
    call.window_label = label;
    if (method != "POST") return responder->reject("an IPC call is a POST request");

    Bytes body = read_body(request);
    if (raw) {
        call.payload = std::move(body);
    } else {
        set_json_payload(call, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    }
    router.route(std::move(call), origin == config::INTERNAL_ORIGIN);
}

// A failed parse leaves the payload as it was, an empty object in a new Invocation, and serve_ipc
// still routes the call with the error text.
void set_json_payload(Invocation& call, std::string_view body) {
    auto parsed = parse_call_body(body);
    if (parsed) call.payload = std::move(*parsed);
    else call.unreadable = parsed.error();
}

}  // namespace velmor::platform
