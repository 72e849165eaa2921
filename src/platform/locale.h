// The system's locale and host names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

// The user's preferred locale (for example "ru_RU.UTF-8"), none when only the C locale is set.
std::optional<std::string> preferred_locale();

// The same preference as language tags ("ru-RU", "ru", "en"), most preferred first, without
// codesets, modifiers or the C locale; empty when only the C locale is set.
std::vector<std::string> preferred_languages();

}  // namespace velmor::platform
