// Launch at login: the per-user autostart entry that starts the program hidden.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "result.h"

namespace velmor::platform {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual Result<bool> enabled() = 0;
    virtual Result<void> set_enabled(bool on) = 0;
};

// An XDG autostart entry `file_name` in `folder` named `name` whose command starts `program`
// with "--hidden".
std::shared_ptr<LoginItem> xdg_autostart(std::filesystem::path folder, std::string file_name, std::string name,
                                         std::filesystem::path program);
// $XDG_CONFIG_HOME/autostart, usually ~/.config/autostart.
std::filesystem::path user_autostart_dir();
// The running program's own file.
std::filesystem::path program_path();
// The Exec value that starts `program` with the arguments, quoted and escaped for a desktop entry.
std::string desktop_exec(const std::filesystem::path& program, const std::string& arguments);

}  // namespace velmor::platform
