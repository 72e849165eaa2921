// Per-user folders.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace velmor::platform {

// $XDG_DATA_HOME/<identifier>, usually ~/.local/share/<identifier>.
std::filesystem::path data_dir_for(const std::string& identifier);
// The XDG Downloads folder, else ~/Downloads.
std::filesystem::path downloads_dir();
// Writes `content` beside `file` and renames it over the file, so that no reader sees half of it;
// the folder is created first.
Result<void> replace_file(const std::filesystem::path& file, const std::string& content);

}  // namespace velmor::platform
