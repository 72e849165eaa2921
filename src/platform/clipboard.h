// The system clipboard, as plain text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "result.h"

namespace velmor::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Asks for the clipboard's text; `done` is called later on the main thread, never from
    // inside this call's own loop.
    virtual void read_text(std::function<void(Result<std::string>)> done) = 0;
    // Replaces the clipboard's content with the text.
    virtual Result<void> write_text(const std::string& text) = 0;
};

// The clipboard of the default display.
std::shared_ptr<Clipboard> display_clipboard();

}  // namespace velmor::platform
