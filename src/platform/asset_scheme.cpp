/*
 * Answers a webview request from the embedded assets, adding CORS headers and, where the asset has
 * one, its content security policy.
 */
#include "platform/asset_scheme.h"

#include "config.h"
#include "platform/assets.h"
#include "platform/scheme_reply.h"
#include "platform/serve.h"

namespace velmor::platform {

void serve_app(WebKitURISchemeRequest* request) {
    g_object_ref(request);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto r = serve_asset(embedded_assets(), config::context(), uri_path(uri));
    // The internal origin stands in when the request has no view, or the view's address is missing
    // or yields no origin.
    std::string origin = config::INTERNAL_ORIGIN;
    if (auto* view = webkit_uri_scheme_request_get_web_view(request))
        if (const char* page = webkit_web_view_get_uri(view); page && !uri_origin(page).empty())
            origin = uri_origin(page);
    Headers headers = cors(origin);
    if (r.content_security_policy) headers.emplace_back("Content-Security-Policy", *r.content_security_policy);
    finish(request, r.status, r.content_type, std::move(r.body), std::move(headers));
}

}  // namespace velmor::platform
