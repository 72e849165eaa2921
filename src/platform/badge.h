// The dock badge: a count that docks show on the application's launcher.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "result.h"

namespace velmor::platform {

class Badge {
public:
    virtual ~Badge() = default;
    // Shows `count` on the launcher; none removes the badge.
    virtual Result<void> set(std::optional<std::int64_t> count) = 0;
};

// The launcher-entry signal on the session bus that Linux docks read, for the launcher of the
// desktop entry `desktop_id` (for example "app.velmor.desktop.desktop").
std::shared_ptr<Badge> launcher_badge(std::string desktop_id);

}  // namespace velmor::platform
