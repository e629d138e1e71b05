// Reading the noise picture back off the screen and naming the refresh that made it.
#pragma once

#include "xprobe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace picture {

// What a screen of the capture's depth shows for each grey level, as the smallest even grey
// that looks the same there: the identity at 8 bits a channel, coarser below.
using Levels = std::array<unsigned char, 256>;
Levels levelsOf(const xprobe::Capture& capture);

// The 256 x 256 texels (row 0 at the bottom) that a window of the given size shows, each as
// its level, or a reason why the capture is not such a picture: a block that is not flat, a
// colour that is no even grey's. Pixel (x, y) shows the texel under its centre; where the
// centre lies within a hair of a texel edge, either neighbour will do.
// A capture that is not part of a window of that size (one resized since, say) is a fault.
struct Decoded {
    std::vector<unsigned char> texels;
    Levels levels{};
    std::string fault;
};
Decoded decode(const xprobe::Capture& capture, int windowWidth, int windowHeight);

// k such that the first `count` texels are those of the picture of refresh seed 4k + 1 as
// `levels` shows it, searched from 0 up to `limit` (2^24 refreshes take hours at any frame rate
// seen here).
std::optional<std::uint32_t> refreshIndex(const Decoded& decoded, std::uint32_t limit = 1u << 24,
                                          std::size_t count = 256 * 256);

// Whether each band of `bandRows` texel rows is those rows of the picture of seed 4k + 1 for
// some k within `reach` of `near`: true for a capture that mixes refreshes along band edges,
// as one taken across a buffer swap can; false when some band is no refresh's at all.
bool everyBandIsARefresh(const Decoded& decoded, std::uint32_t near, std::uint32_t reach = 64,
                         int bandRows = 16);

// How exactly an output that a compositor composed shows the picture, scaled as it may be:
// the share of its pixels that are exactly the texel of refresh `refresh` under them (or, for
// a pixel within `slack` pixels of a texel edge, of the texel beside it), for the refresh from
// `first` to `last` that explains the most. A pixel-exact output has a share of 1; a linear
// filter leaves only the middles of the blocks exact. Where the capture is only part of a
// window of windowWidth x windowHeight (its `left` and `top` place it there), the picture is
// that window's; else it is the capture's own.
struct Sharpness {
    std::uint32_t refresh = 0;
    double exactShare = 0;
};
Sharpness sharpness(const xprobe::Capture& output, std::uint32_t first, std::uint32_t last,
                    double slack, int windowWidth = 0, int windowHeight = 0);

// How many rows and columns at each edge of the capture do not show the static: a line shows
// it where every pixel across its middle half is a grey and they are not all one grey, which a
// border, a bar, the desktop's background or an unfilled margin are not. All four are 0 where
// the picture fills the capture.
struct Margins {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int widest() const;
};
Margins margins(const xprobe::Capture& capture);

} // namespace picture
