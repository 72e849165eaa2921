// The names the system gives this computer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform {

// The pretty host name that the user set (PRETTY_HOSTNAME of machine-info, as `hostnamectl`
// shows it), as stored bytes. None when the file or the key is missing; an empty value is an
// empty name.
std::optional<std::string> pretty_host_name(const std::filesystem::path& machine_info = "/etc/machine-info");
// The value of `key` in an environment-style file's text: KEY=VALUE lines, values optionally
// shell-quoted; the last assignment counts.
std::optional<std::string> env_file_value(std::string_view text, std::string_view key);
// The kernel's host name, as bytes.
std::string host_name();

}  // namespace velmor::platform
