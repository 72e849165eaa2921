// The program as the desktop's handler of its URL scheme: a desktop entry that lists the scheme,
// made the scheme's default unless the user chose another handler.
#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace velmor::platform {

struct SchemeHandler {
    std::string identifier;  // the application identifier; the entry is "<identifier>.desktop"
    std::string name;        // the entry's Name
    std::filesystem::path program;
    std::string scheme;
};

// Writes $XDG_DATA_HOME/applications/<identifier>.desktop when its content changed (atomically),
// then makes it the scheme's default when there is none yet or the default is this entry. An entry
// with this id that lists the scheme in $XDG_DATA_DIRS (a package's) means nothing is written.
// Blocking: file work and GIO's application index.
Result<void> register_scheme_handler(const SchemeHandler& handler);

}  // namespace velmor::platform
