// Reading a compositor's own picture: the images its screenshot tools write.
#include "output.h"

#include "imageio.h"

#include <cctype>
#include <stdexcept>

namespace harness {

namespace {

// The next whole number of a PPM header at `at`, past blanks and comments; -1 where none is.
long headerNumber(const std::string& bytes, std::size_t& at) {
    while (at < bytes.size() &&
           (std::isspace(static_cast<unsigned char>(bytes[at])) != 0 || bytes[at] == '#')) {
        if (bytes[at] == '#') {
            at = bytes.find('\n', at);
            if (at == std::string::npos) {
                return -1;
            }
        }
        ++at;
    }
    long value = -1;
    for (; at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0; ++at) {
        value = (value < 0 ? 0 : value * 10) + (bytes[at] - '0');
        if (value > 1 << 16) {
            return -1;
        }
    }
    return value;
}

} // namespace

xprobe::Capture fromPpm(const std::string& bytes) {
    std::size_t at = 2;
    if (bytes.compare(0, 2, "P6") != 0) {
        throw std::runtime_error("not a binary PPM image");
    }
    const long width = headerNumber(bytes, at);
    const long height = headerNumber(bytes, at);
    const long maximum = headerNumber(bytes, at);
    // One blank ends the header.
    ++at;
    if (width <= 0 || height <= 0 || maximum != 255 ||
        bytes.size() < at + static_cast<std::size_t>(width * height * 3)) {
        throw std::runtime_error("a PPM image of " + std::to_string(bytes.size()) +
                                 " bytes that is not whole, or not 8 bits a channel");
    }
    xprobe::Capture capture;
    capture.width = static_cast<int>(width);
    capture.height = static_cast<int>(height);
    capture.pixels.resize(static_cast<std::size_t>(width * height));
    for (std::uint32_t& pixel : capture.pixels) {
        const auto channel = [&](std::size_t offset) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + offset]));
        };
        pixel = channel(0) << 16 | channel(1) << 8 | channel(2);
        at += 3;
    }
    return capture;
}

xprobe::Capture fromPngFile(const std::string& path) {
    xprobe::Capture capture;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!imageio::readPng(path, capture.width, capture.height, bytes, error)) {
        throw std::runtime_error(path + ": " + error);
    }
    capture.pixels.resize(bytes.size() / 3);
    for (std::size_t i = 0; i < capture.pixels.size(); ++i) {
        capture.pixels[i] = std::uint32_t{bytes[3 * i]} << 16 |
                            std::uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    }
    return capture;
}

xprobe::Capture GrimReader::read() {
    return fromPpm(outputOf({"grim", "-t", "ppm", "-"}, environment_));
}

} // namespace harness
