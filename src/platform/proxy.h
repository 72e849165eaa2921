// The system's proxy settings (the desktop's network settings and the proxy environment
// variables), asked per URL through GIO's proxy resolver.
#pragma once

#include <string>
#include <vector>

namespace velmor::platform {

// The proxies for a URL in the order to try them, for example "http://127.0.0.1:3128";
// "direct://" stands for a direct connection. Empty when the resolver fails. Blocking; safe from
// any thread.
std::vector<std::string> proxies_for(const std::string& url);

}  // namespace velmor::platform
