// Per-user folders.
#pragma once

#include <filesystem>
#include <string>

namespace velmor::platform {

// $XDG_DATA_HOME/<identifier>, usually ~/.local/share/<identifier>.
std::filesystem::path data_dir_for(const std::string& identifier);
// The XDG Downloads folder, else ~/Downloads.
std::filesystem::path downloads_dir();

}  // namespace velmor::platform
