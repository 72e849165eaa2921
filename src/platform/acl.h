// The permission table: which commands the page may call, from which window, from which origin.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::platform::acl {

// One permission of the application's manifest: it names exactly one command.
struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// Pages of the program's own origin ("local"), or any other page.
enum class Context { local, remote };

struct GrantEntry {
    std::vector<std::string> windows;   // glob patterns of window labels
    std::vector<std::string> webviews;  // glob patterns of webview labels
};

using CommandKey = std::pair<std::string, Context>;

// The program's 33 commands, in the manifest's (alphabetical) order.
const std::vector<std::string>& app_commands();
// The framework's own commands the page uses.
const std::vector<std::string>& framework_commands();
// "allow-" and "deny-" for each of the program's commands: 66 permissions.
const std::vector<Permission>& app_manifest();
// The capability "main" resolved: 37 command keys, each allowed from the window "main".
const std::map<CommandKey, std::vector<GrantEntry>>& resolved_grant();

// The command with which the page fetches the raw messages of a channel; it needs no grant.
inline constexpr std::string_view CHANNEL_DATA_COMMAND = "plugin:channel|data";

enum class Admission { allowed, not_found, refused };

// The rule for one call, before any handler runs: the channel-data command passes; a bare name
// that is not one of the program's commands is unknown; everything else needs a grant entry whose
// window pattern matches the calling window, for a page of the local origin.
Admission admit(std::string_view command, std::string_view window_label, bool local_origin);

// "Command <name> not found" or "Command <name> not allowed by ACL".
std::string refusal_text(Admission admission, std::string_view command);

// Glob match: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velmor::platform::acl
