#include "updates.h"

#include "config.h"

namespace velmor::updates {

bool configured(const nlohmann::json& plugins) {
    if (!plugins.is_object()) return false;
    auto it = plugins.find("updater");
    if (it == plugins.end() || !it->is_object()) return false;
    auto key = it->find("pubkey");
    auto endpoints = it->find("endpoints");
    return key != it->end() && key->is_string() && !key->get_ref<const std::string&>().empty() &&
           endpoints != it->end() && endpoints->is_array() && !endpoints->empty();
}

bool configured() { return configured(config::context().plugins); }

}  // namespace velmor::updates
