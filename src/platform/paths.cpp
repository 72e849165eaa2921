/*
 * Finds the user's data and download folders through GLib, and replaces files by writing a full
 * copy first and then renaming it.
 */
#include "platform/paths.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace velmor::platform {

std::filesystem::path data_dir_for(const std::string& identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

std::filesystem::path downloads_dir() {
    // GLib returns null when no download folder is configured.
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return d;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

Result<void> replace_file(const std::filesystem::path& file, const std::string& content) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return error("cannot create folder " + file.parent_path().string() + ": " + ec.message());
    // "a.json" becomes "a.json.tmp" in the same folder, which keeps the rename within one
    // filesystem.
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        // Flushing brings out late write errors, which the destructor would swallow.
        out.flush();
        if (!out) return error("cannot write " + tmp.string() + ": " + std::strerror(errno));
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        // The text is built before remove, which may change errno.
        std::string text = "cannot replace " + file.string() + ": " + std::strerror(errno);
        std::filesystem::remove(tmp, ec);
        return error(text);
    }
    return {};
}

}  // namespace velmor::platform
