/*
 * Makes the program the desktop's handler for a URL scheme, unless another one already has that
 * place. It writes a desktop entry into the user's applications folder, waits until GIO can see
 * it, and then sets it as the default. The order counts, because GIO can only choose an entry it
 * has already loaded. Repeated runs change nothing once the entry is current and chosen.
 */
#include "platform/scheme_handler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/login_item.h"
#include "platform/paths.h"

namespace velmor::platform {

namespace {

// A missing or unreadable file counts as not listing the type; the type must match a list item
// exactly.
bool entry_lists(const std::filesystem::path& file, const std::string& mime) {
    GKeyFile* entry = g_key_file_new();
    bool listed = false;
    if (g_key_file_load_from_file(entry, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar** types = g_key_file_get_string_list(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,
                                                   nullptr, nullptr);
        // The list is null when the entry has no MimeType key, hence the test of t itself.
        for (gchar** t = types; t && *t; ++t) listed = listed || mime == *t;
        g_strfreev(types);
    }
    g_key_file_free(entry);
    return listed;
}

bool system_entry_lists(const std::string& file_name, const std::string& mime) {
    // These are the shared folders only, so the entry that this code writes for the user is not
    // found here.
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        if (entry_lists(std::filesystem::path(*dir) / "applications" / file_name, mime)) return true;
    return false;
}

std::optional<std::string> read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The type's default handler as GIO resolves it: the one chosen, else the first that lists it.
std::optional<std::string> default_for(const std::string& mime) {
    GAppInfo* current = g_app_info_get_default_for_type(mime.c_str(), FALSE);
    if (!current) return std::nullopt;
    const char* id = g_app_info_get_id(current);
    // A handler without an id gives an empty string rather than none: it exists, and it will not
    // compare equal to our file name.
    std::string out = id ? id : "";
    g_object_unref(current);
    return out;
}

// The handler chosen in the user's mimeapps.list, which GIO writes.
std::optional<std::string> chosen_for(const std::string& mime) {
    const auto list = std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
    GKeyFile* file = g_key_file_new();
    std::optional<std::string> out;
    if (g_key_file_load_from_file(file, list.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar** ids = g_key_file_get_string_list(file, "Default Applications", mime.c_str(), nullptr, nullptr);
        // The key may hold several ids in order of preference; the first one counts as the choice.
        if (ids && *ids) out = *ids;
        g_strfreev(ids);
    }
    g_key_file_free(file);
    return out;
}

// GIO learns of a new entry through a file monitor, a moment after it was written.
GAppInfo* find_entry(const std::string& file_name) {
    // Up to 30 tries with 100 ms between them block the calling thread for about three seconds
    // before giving up.
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (GDesktopAppInfo* info = g_desktop_app_info_new(file_name.c_str())) return G_APP_INFO(info);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

}  // namespace

Result<void> register_scheme_handler(const SchemeHandler& handler) {
    // Scheme "foo" becomes "x-scheme-handler/foo", the type under which desktops file URL
    // handlers.
    const std::string mime = "x-scheme-handler/" + handler.scheme;
    const std::string file_name = handler.identifier + ".desktop";
    // An entry of the same name installed for the whole system is enough, and the default is then
    // left as it is.
    if (system_entry_lists(file_name, mime)) return {};
    if (handler.program.empty()) return error("the program's own file is not known");

    // desktop_exec doubles every "%": the field code goes after it.
    const std::string content = "[Desktop Entry]\nType=Application\nName=" + handler.name +
                                "\nExec=" + desktop_exec(handler.program, "") + "%u\nMimeType=" + mime +
                                ";\nTerminal=false\n";
    const auto file = std::filesystem::path(g_get_user_data_dir()) / "applications" / file_name;
    // A missing file reads as none, which differs from any content, so it is written too; an
    // identical file is left untouched and does not wake the file monitor.
    if (read_whole(file) != content)
        if (auto r = replace_file(file, content); !r) return r;

    // Another handler stays; ours already chosen needs no rewrite of the list.
    if (chosen_for(mime) == file_name) return {};
    // Reached when the user's list does not name us first. Any other default is respected; if
    // there is none, or GIO merely falls back to us, the choice is written down below.
    if (auto current = default_for(mime); current && *current != file_name) return {};
    GAppInfo* ours = find_entry(file_name);
    if (!ours) return error("the desktop does not see " + file.string());
    GError* err = nullptr;
    const bool set = g_app_info_set_as_default_for_type(ours, mime.c_str(), &err);
    g_object_unref(ours);
    if (set) return {};
    // The message is copied before the error that owns it is freed.
    std::string text = err ? err->message : "cannot set the default handler";
    g_clear_error(&err);
    return error(text);
}

}  // namespace velmor::platform
