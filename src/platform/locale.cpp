#include "platform/locale.h"

#include <glib.h>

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

}  // namespace velmor::platform
