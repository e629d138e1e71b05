// Reading what a screen shows from the images that its tools write: a compositor's screenshot
// tools, and QEMU's screendump of a board.
#include "output.h"

#include "imageio.h"

#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

// Pixels of three bytes each, red, green and blue, top row first, as a capture.
xprobe::Capture fromRgb(int width, int height, const unsigned char* rgb) {
    xprobe::Capture capture;
    capture.width = width;
    capture.height = height;
    capture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::uint32_t& pixel : capture.pixels) {
        pixel = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
        rgb += 3;
    }
    return capture;
}

} // namespace

xprobe::Capture fromPpm(const std::string& bytes) {
    std::istringstream header(bytes);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    header >> magic >> width >> height >> maximum;
    // One blank ends the header.
    header.get();
    if (!header || magic != "P6" || width <= 0 || height <= 0 || maximum != 255) {
        throw std::runtime_error("not an 8-bit binary PPM image");
    }
    const auto start = static_cast<std::size_t>(header.tellg());
    if (bytes.size() - start <
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        throw std::runtime_error("a PPM image of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " that is cut short");
    }
    return fromRgb(width, height, reinterpret_cast<const unsigned char*>(bytes.data() + start));
}

xprobe::Capture fromPngFile(const std::string& path) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!imageio::readPng(path, width, height, bytes, error)) {
        throw std::runtime_error(path + ": " + error);
    }
    return fromRgb(width, height, bytes.data());
}

xprobe::Capture GrimReader::read() {
    return fromPpm(outputOf({"grim", "-t", "ppm", "-"}, environment_));
}

} // namespace harness
