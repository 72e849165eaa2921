// Serving the internal origin from the asset table: which file answers a path, its content
// type, and the security policy that goes with an HTML document.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "platform/assets.h"

namespace velmor::platform {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::optional<std::string> content_security_policy;  // HTML documents only
    Bytes body;
};

// Placeholder that a document may carry where a script nonce belongs.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "{{velmor-script-nonce}}";

// The part of a URI after its scheme and authority: the path with any query and fragment.
std::string_view uri_path(std::string_view uri);

// "scheme://host[:port]" of a URI (user information dropped); empty when it has no authority.
std::string uri_origin(std::string_view uri);

// Answers one request to the internal origin. `path` may still carry a query and a fragment.
// `nonce` makes the number that replaces script-nonce placeholders.
AssetResponse serve_asset(const AssetTable& table, const config::Context& context, std::string_view path,
                          const std::function<std::string()>& nonce);
AssetResponse serve_asset(const AssetTable& table, const config::Context& context, std::string_view path);

// Percent-decodes a path; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// By the path's extension (any letter case), else by the leading bytes, else "text/html".
std::string content_type_for(std::string_view path, const Bytes& body);

// The policy header: every directive as configured, `script-src` extended with the nonce (when
// there is one) and the hashes unless it is exempt.
std::string content_security_policy(const std::map<std::string, std::string>& directives,
                                    const std::vector<std::string>& exempt, const std::vector<std::string>& hashes,
                                    const std::optional<std::string>& nonce);

}  // namespace velmor::platform
