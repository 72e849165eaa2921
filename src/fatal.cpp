/*
 * Writes the message and a newline to stderr, then aborts without returning.
 */
#include <cstdio>
#include <cstdlib>

#include "result.h"

namespace velmor {

void fatal(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace velmor
