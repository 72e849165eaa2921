/*
 * Wraps a whole answer in a WebKit response, gives it to the waiting request and then lets go of
 * each object it made on the way.
 */
#include "platform/scheme_reply.h"

namespace velmor::platform {

void finish(WebKitURISchemeRequest* request, int status, const std::string& type, Bytes body, Headers headers) {
    // The body moves to the heap so the GBytes can point at it without a copy; the free function
    // deletes it with the last reference.
    auto* boxed = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(boxed->data(), boxed->size(),
                                               [](gpointer p) { delete static_cast<Bytes*>(p); }, boxed);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", type.c_str());
    // Replacing, not appending, lets a caller's Content-Type win over `type`, and a repeated name
    // keeps its last value.
    for (const auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
}

Headers cors(const std::string& origin) { return {{"Access-Control-Allow-Origin", origin}}; }

}  // namespace velmor::platform
