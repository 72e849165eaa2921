#include "platform/paths.h"

#include <glib.h>

namespace velmor::platform {

std::filesystem::path data_dir_for(const std::string& identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

std::filesystem::path downloads_dir() {
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return d;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace velmor::platform
