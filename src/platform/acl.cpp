/*
 * Decides whether a page's call to a command may run. The name lists feed both the manifest and
 * the grant table, which are built on first use and then kept unchanged. A call is looked up by
 * command and origin, and the window label is then matched against the patterns found there. A
 * negative answer can be turned into the text for the caller.
 */
#include "platform/acl.h"

#include <algorithm>

namespace velmor::platform::acl {

// A name added here gets its two manifest permissions and its local grant with no further edit; a
// bare name left out is answered as not found.
const std::vector<std::string>& app_commands() {
    static const std::vector<std::string> names = {
        "clipboard_read",    "clipboard_write", "desktop_state",  "http_abort",         "http_open",
        "http_read",         "http_request",    "http_write",     "notify_dismiss",     "notify_permission",
        "notify_request",    "notify_settings", "notify_show",    "open_external",      "save_begin",
        "save_finish",       "save_write",      "secure_get",     "secure_remove",      "secure_set",
        "set_autostart",     "set_badge",       "set_do_not_disturb", "set_language",   "set_unsaved",
        "socket_close",      "socket_open",     "socket_send",    "take_links",         "take_opened",
        "update_check",      "update_install",  "zoom",
    };
    return names;
}

const std::vector<std::string>& framework_commands() {
    static const std::vector<std::string> names = {
        "plugin:event|listen",
        "plugin:event|unlisten",
        "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize",
    };
    return names;
}

const std::vector<Permission>& app_manifest() {
    static const std::vector<Permission> manifest = [] {
        std::vector<Permission> out;
        for (const auto& command : app_commands()) {
            std::string id = command;
            // Only the identifier takes hyphens: set_badge gives allow-set-badge and
            // deny-set-badge, while the command listed inside keeps its underscore.
            std::replace(id.begin(), id.end(), '_', '-');
            out.push_back({"allow-" + id, {command}, {}});
            out.push_back({"deny-" + id, {}, {command}});
        }
        return out;
    }();
    return manifest;
}

const std::map<CommandKey, std::vector<GrantEntry>>& resolved_grant() {
    static const std::map<CommandKey, std::vector<GrantEntry>> grant = [] {
        std::map<CommandKey, std::vector<GrantEntry>> out;
        const GrantEntry main{{"main"}, {}};
        // Only local keys are entered, so the lookup for a remote page finds nothing, whatever the
        // command.
        for (const auto* list : {&app_commands(), &framework_commands()})
            for (const auto& name : *list) out[{name, Context::local}] = {main};
        return out;
    }();
    return grant;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for no characters; its place and the text position are kept
            // for a later retry.
            star = p++, mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes after
            // it. With "ma*n" and "main", "n" fails against "i", the star takes "i", and "n" then
            // matches.
            p = star + 1, t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Admission admit(std::string_view command, std::string_view window_label, bool local_origin) {
    if (command == CHANNEL_DATA_COMMAND) return Admission::allowed;
    const auto& names = app_commands();
    // Names with the "plugin:" prefix skip this test, so an unlisted one ends as refused, not as
    // not found.
    if (!command.starts_with("plugin:") && std::find(names.begin(), names.end(), command) == names.end())
        return Admission::not_found;
    const auto& grant = resolved_grant();
    auto it = grant.find({std::string(command), local_origin ? Context::local : Context::remote});
    if (it == grant.end()) return Admission::refused;
    for (const auto& entry : it->second)
        for (const auto& pattern : entry.windows)
            if (glob_match(pattern, window_label)) return Admission::allowed;
    return Admission::refused;
}

std::string refusal_text(Admission admission, std::string_view command) {
    return "Command " + std::string(command) + (admission == Admission::not_found ? " not found" : " not allowed by ACL");
}

}  // namespace velmor::platform::acl
