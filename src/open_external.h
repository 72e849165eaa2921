// The external-link policy: where a URL that the page does not show itself is opened.
#pragma once

#include <boost/url/url_view.hpp>

#include "platform/app.h"
#include "result.h"

namespace velmor::window {

// Links of the program's own scheme go to the deep-link handler; the external schemes open with
// the system's default handler; any other scheme is refused with "<scheme>: links are not
// opened". The URL's scheme is lower-case (as parsing leaves it).
Result<void> open_external(platform::App& app, boost::urls::url_view url);

}  // namespace velmor::window
