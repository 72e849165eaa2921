/*
 * Copies GIO's null-terminated proxy list into C++ strings, keeping its order, and frees the
 * original; the default resolver is only borrowed, so it is not unreferenced.
 */
#include "platform/proxy.h"

#include <gio/gio.h>

namespace velmor::platform {

std::vector<std::string> proxies_for(const std::string& url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    GError* err = nullptr;
    gchar** list = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &err);
    std::vector<std::string> out;
    if (!list) {
        g_clear_error(&err);
        return out;
    }
    for (gchar** p = list; *p; ++p) out.emplace_back(*p);
    g_strfreev(list);
    return out;
}

}  // namespace velmor::platform
