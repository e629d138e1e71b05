// A minimal PNG writer (8-bit RGB or RGBA, stored deflate blocks) for screenshots and icons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imageio {

// `pixels` holds `channels` bytes a pixel (3: RGB, 4: RGBA), top row first.
// Returns false when the file cannot be written.
bool writePng(const std::string& path, int width, int height, int channels,
              const std::vector<std::uint8_t>& pixels);

} // namespace imageio
