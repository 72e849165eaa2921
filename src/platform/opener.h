// The system's URL opener.
#pragma once

#include <memory>
#include <string>

#include "result.h"

namespace velmor::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Opens the URL with the user's default handler for its scheme.
    virtual Result<void> open(const std::string& url) = 0;
};

std::shared_ptr<UrlOpener> default_opener();

}  // namespace velmor::platform
