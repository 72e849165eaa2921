// Saving files through a save panel.
#pragma once

namespace velmor::files {

// Files being saved, by draft id; filled in by file saving.
class Drafts {};

}  // namespace velmor::files
