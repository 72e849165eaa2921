// The system's locale and host names.
#pragma once

#include <optional>
#include <string>

namespace velmor::platform {

// The user's preferred locale (for example "ru_RU.UTF-8"), none when only the C locale is set.
std::optional<std::string> preferred_locale();

}  // namespace velmor::platform
