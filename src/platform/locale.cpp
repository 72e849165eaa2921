#include "platform/locale.h"

#include <glib.h>

#include <algorithm>

namespace velmor::platform {

// GLib's language list is the user's message-locale preference: LANGUAGE, then LC_ALL,
// LC_MESSAGES and LANG, most preferred first, ending with "C".
std::optional<std::string> preferred_locale() {
    const gchar* const* names = g_get_language_names();
    if (!names || !names[0]) return std::nullopt;
    std::string first = names[0];
    if (first == "C" || first == "POSIX") return std::nullopt;
    return first;
}

std::vector<std::string> preferred_languages() {
    std::vector<std::string> tags;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
        std::string tag = *name;
        if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
        std::replace(tag.begin(), tag.end(), '_', '-');
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace velmor::platform
