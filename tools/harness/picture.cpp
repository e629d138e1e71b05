// Decoding a screen capture into texels, and finding the seed whose fill they are.
#include "picture.h"

#include "noise/noise.h"

#include <sstream>

namespace picture {

Decoded decode(const xprobe::Capture& capture, int windowWidth, int windowHeight) {
    Decoded result;
    std::vector<int> texels(NOISE_TEXEL_COUNT, -1);
    for (int cy = 0; cy < capture.height; ++cy) {
        for (int cx = 0; cx < capture.width; ++cx) {
            const int x = capture.left + cx;
            const int yFromBottom = windowHeight - 1 - (capture.top + cy);
            const int column = x * NOISE_SIZE / windowWidth;
            const int row = yFromBottom * NOISE_SIZE / windowHeight;
            const std::size_t index = static_cast<std::size_t>(row * NOISE_SIZE + column);
            const std::uint32_t pixel = capture.at(cx, cy);
            const int grey = static_cast<int>(pixel & 0xFFu);
            // The message is built only for the one pixel that fails.
            const auto fail = [&](const char* what) {
                std::ostringstream where;
                where << "pixel (" << x << ", " << capture.top + cy << ") of texel " << index
                      << what;
                result.fault = where.str();
                return result;
            };
            if (pixel != (0x010101u * static_cast<std::uint32_t>(grey))) {
                return fail(" is not grey");
            }
            if (grey % 2 != 0) {
                return fail(" has an odd grey");
            }
            if (texels[index] < 0) {
                texels[index] = grey;
            } else if (texels[index] != grey) {
                return fail(" differs from the rest of its block");
            }
        }
    }
    for (std::size_t i = 0; i < texels.size(); ++i) {
        if (texels[i] < 0) {
            result.fault = "texel " + std::to_string(i) + " is not on the screen";
            return result;
        }
        result.texels.push_back(static_cast<unsigned char>(texels[i]));
    }
    return result;
}

std::optional<std::uint32_t> refreshIndex(const std::vector<unsigned char>& texels,
                                          std::uint32_t limit) {
    constexpr int PREFIX = 8;
    if (texels.size() != NOISE_TEXEL_COUNT) {
        return std::nullopt;
    }
    std::vector<unsigned char> filled(NOISE_TEXEL_COUNT);
    for (std::uint32_t k = 0; k < limit; ++k) {
        seedRandom(4 * k + 1);
        int matched = 0;
        while (matched < PREFIX &&
               (nextRandom() * 2) % 256 == texels[static_cast<std::size_t>(matched)]) {
            ++matched;
        }
        if (matched == PREFIX) {
            seedRandom(4 * k + 1);
            fillNoiseTexels(filled.data());
            if (filled == texels) {
                return k;
            }
        }
    }
    return std::nullopt;
}

} // namespace picture
