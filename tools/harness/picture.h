// Reading the noise picture back off the screen and naming the refresh that made it.
#pragma once

#include "xprobe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace picture {

// The 256 x 256 texels (row 0 at the bottom) that a window of the given size shows, or a
// reason why the capture is not such a picture: a block that is not flat, a grey that is odd
// or not grey at all.
struct Decoded {
    std::vector<unsigned char> texels;
    std::string fault;
};
Decoded decode(const xprobe::Capture& capture, int windowWidth, int windowHeight);

// k such that the texels are the picture of refresh seed 4k + 1, searched from 0 up to `limit`
// (2^24 refreshes take hours at any frame rate seen here).
std::optional<std::uint32_t> refreshIndex(const std::vector<unsigned char>& texels,
                                          std::uint32_t limit = 1u << 24);

} // namespace picture
