#include "net.h"

namespace velmor::net {

Result<std::shared_ptr<Net>> build(const std::string&) { return std::make_shared<Net>(); }

}  // namespace velmor::net
