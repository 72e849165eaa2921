// The unsaved-changes guard.
#pragma once

#include <atomic>

namespace velmor::unsaved {

struct Unsaved {
    std::atomic<bool> unsaved{false};  // the page holds unsaved changes
    std::atomic<bool> asking{false};   // a confirmation dialog is open
};

}  // namespace velmor::unsaved
