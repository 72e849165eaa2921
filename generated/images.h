// Images compiled into the program as raw RGBA pixels (8 bits a channel).
#pragma once

#include <cstddef>

namespace velmor::images {

struct Rgba {
    const unsigned char* pixels;
    std::size_t size;
    int width;
    int height;
};

extern const Rgba window_icon;  // icons/32x32.png
extern const Rgba tray_icon;    // icons/tray.png, 44 x 44

}  // namespace velmor::images
