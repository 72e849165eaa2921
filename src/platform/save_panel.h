// The system's save panel.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "result.h"
#include "runtime/slot.h"

namespace velmor::platform {

class Window;

// The chosen path, or none when the user cancelled.
using SaveAnswer = Result<std::optional<std::filesystem::path>>;

class SavePanel {
public:
    virtual ~SavePanel() = default;
    // Main thread. Shows a panel that proposes `name` over `parent` and returns at once; the
    // answer goes into `answer`, which is dropped unsent when the panel ends without one.
    virtual void show(Window& parent, const std::string& name, runtime::Sender<SaveAnswer> answer) = 0;
};

// GTK's native file chooser.
std::shared_ptr<SavePanel> file_chooser_panel();

}  // namespace velmor::platform
