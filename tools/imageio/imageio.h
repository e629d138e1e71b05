// Writing PNG files, for screenshots (RGB) and icons (a palette of up to 256 RGBA colours), and
// reading screenshots that other tools wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imageio {

// `pixels` holds `channels` bytes a pixel (3: RGB, 4: RGBA), top row first.
// Returns false when the file cannot be written.
bool writePng(const std::string& path, int width, int height, int channels,
              const std::vector<std::uint8_t>& pixels);

// A palette image: `palette` holds four bytes (RGBA) a colour, `indices` one byte a pixel.
bool writeIndexedPng(const std::string& path, int width, int height,
                     const std::vector<std::uint8_t>& palette,
                     const std::vector<std::uint8_t>& indices);

// Reads a PNG file of any kind as 8-bit RGB, top row first, into `pixels`; false, with libpng's
// words in `error`, when it is no PNG it can read.
bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& pixels,
             std::string& error);

} // namespace imageio
