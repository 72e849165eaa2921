// The HTTP exchange proxy: the registry of the page's exchanges and their commands.
#pragma once

namespace velmor::http {

// The page's HTTP exchanges by id; filled in by the exchange registry.
class Exchanges {};

}  // namespace velmor::http
