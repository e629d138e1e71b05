// Decoding a screen capture into texels, and finding the seed whose fill they are.
#include "picture.h"

#include "noise/noise.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

namespace picture {

namespace {

// The texels whose span holds the centre of pixel `p` of `extent` pixels: one, or the two
// beside an edge that the centre lies within a hair of.
struct Span {
    // Equal to `second` where a single texel is under the centre; otherwise the lower of two
    // neighbours.
    int first;
    int second;
};

// Maps each pixel's centre into texel units and floors it. Over 512 pixels, pixel 0 has its centre
// at 0.25 and gets {0, 0}; over 128 pixels its centre is at 1.0, right on an edge, and it gets {0,
// 1}.
std::vector<Span> spans(int extent) {
    // In texels, not pixels, so the tolerance stays the same share of a block whatever the
    // window's size.
    constexpr double HAIR = 1.0 / 256;
    std::vector<Span> result(static_cast<std::size_t>(extent));
    for (int p = 0; p < extent; ++p) {
        const double at = (p + 0.5) * NOISE_SIZE / extent;
        const int texel = static_cast<int>(std::floor(at));
        const double within = at - texel;
        Span span{texel, texel};
        // The outermost texels have no neighbour beyond the window's border, so there the span
        // stays single and no index leaves the 0 to NOISE_SIZE - 1 range.
        if (within < HAIR && texel > 0) {
            span.first = texel - 1;
        } else if (within > 1 - HAIR && texel + 1 < NOISE_SIZE) {
            span.second = texel + 1;
        }
        result[static_cast<std::size_t>(p)] = span;
    }
    return result;
}

// The set bits of a channel's mask are its depth: 0xF800 gives 5.
int bits(unsigned long mask) {
    int count = 0;
    for (; mask != 0; mask >>= 1) {
        count += static_cast<int>(mask & 1u);
    }
    return count;
}

// A grey as a channel of `depth` bits shows it, read back at 8 bits as xprobe reads it: Mesa
// packs an 8-bit channel into fewer bits by dropping the low ones.
std::uint32_t channelShown(int grey, int depth) {
    // Worked at 5 bits: grey 200 becomes level 25 of 31, which reads back as 25 * 255 / 31 = 205.
    // The shift and the division need a depth from 1 to 8.
    const int maximum = (1 << depth) - 1;
    const int level = grey >> (8 - depth);
    return static_cast<std::uint32_t>(level * 255 / maximum);
}

// Each channel goes through its own depth, so a grey need not come back as a grey: where green has
// 6 bits and red and blue have 5, the three bytes can differ.
std::uint32_t shown(int grey, const xprobe::Capture& capture) {
    return channelShown(grey, bits(capture.redMask)) << 16 |
           channelShown(grey, bits(capture.greenMask)) << 8 |
           channelShown(grey, bits(capture.blueMask));
}

// `decoded.texels` holds levels while `grey` is a raw value, so the grey goes through the level
// table first. At 5 bits a channel, grey 13 matches a texel whose level is 8.
bool sameLevel(const Decoded& decoded, std::size_t texel, int grey) {
    return decoded.texels[texel] == decoded.levels[static_cast<std::size_t>(grey)];
}

} // namespace

Levels levelsOf(const xprobe::Capture& capture) {
    Levels levels{};
    for (int grey = 0; grey < 256; ++grey) {
        // Starts at the even grey at or just below, then steps down by two while the colour stays
        // the same. At 5 bits a channel, 13 starts at 12 and passes 10 to end at 8, since 6 shows
        // another colour; at 8 bits it stays at 12. With unequal depths the deepest channel
        // decides, as the whole colour is compared.
        int first = grey & ~1;
        while (first > 0 && shown(first - 2, capture) == shown(grey, capture)) {
            first -= 2;
        }
        levels[static_cast<std::size_t>(grey)] = static_cast<unsigned char>(first);
    }
    return levels;
}

namespace {

// Reads a capture's pixels back into texels, in two sweeps: pixels that show one texel set
// it; then those within a hair of an edge must show one of the texels beside it.
class TexelReader {
  public:
    // The spans cover the whole window rather than the capture, so a partial capture finds its
    // texels through its `left` and `top`.
    TexelReader(const xprobe::Capture& capture, const Levels& levels, int windowWidth,
                int windowHeight)
        : texels(NOISE_TEXEL_COUNT, -1), capture_(capture), columns_(spans(windowWidth)),
          rows_(spans(windowHeight)), windowHeight_(windowHeight) {
        // The even greys' colours on this screen, and the level each stands for: looked up
        // once a pixel, so a map rather than a search.
        for (int grey = 0; grey < 256; grey += 2) {
            // Even greys that share a colour also share a level, so it does not matter that
            // emplace keeps the first entry.
            colours_.emplace(shown(grey, capture), levels[static_cast<std::size_t>(grey)]);
        }
    }

    // The first pixel that breaks the sweep's rule, described; empty when none does.
    std::string sweep(bool edges) {
        for (int cy = 0; cy < capture_.height; ++cy) {
            // Captures run from the top down and texel rows from the bottom up, hence the flip. In
            // a window 512 pixels high, the top line reads `rows_[511]`, which is texel row 255.
            const Span row =
                rows_[static_cast<std::size_t>(windowHeight_ - 1 - (capture_.top + cy))];
            for (int cx = 0; cx < capture_.width; ++cx) {
                const Span column = columns_[static_cast<std::size_t>(capture_.left + cx)];
                // A pixel near an edge in just one direction already counts as an edge pixel, and
                // is left to the second sweep.
                const bool single = row.first == row.second && column.first == column.second;
                // Skips the pixels that belong to the other sweep: edge pixels when `edges` is
                // false, single ones when it is true.
                if (single == edges) {
                    continue;
                }
                const char* fault =
                    single ? setTexel(row, column, cx, cy) : matchNeighbour(row, column, cx, cy);
                if (fault != nullptr) {
                    std::ostringstream where;
                    where << "pixel (" << capture_.left + cx << ", " << capture_.top + cy
                          << ") of texel " << row.first * NOISE_SIZE + column.first << fault;
                    return where.str();
                }
            }
        }
        return "";
    }

    // Each texel's level, or -1 where no pixel showed it alone.
    std::vector<int> texels;

  private:
    int levelOf(int cx, int cy) const {
        const auto found = colours_.find(capture_.at(cx, cy));
        return found == colours_.end() ? -1 : found->second;
    }

    // The first pixel of a block sets its level and each later one must agree, which is how a
    // block that is not flat is found. Returns the end of the fault's sentence, or null when the
    // pixel fits.
    const char* setTexel(Span row, Span column, int cx, int cy) {
        const int level = levelOf(cx, cy);
        if (level < 0) {
            return " is no even grey's colour";
        }
        int& known = texels[static_cast<std::size_t>(row.first * NOISE_SIZE + column.first)];
        if (known >= 0 && known != level) {
            return " differs from the rest of its block";
        }
        known = level;
        return nullptr;
    }

    // Needs the first sweep's results. A texel that no pixel showed alone is still -1 and can't
    // match here, since `level` is at least 0 by then.
    const char* matchNeighbour(Span row, Span column, int cx, int cy) const {
        const int level = levelOf(cx, cy);
        if (level < 0) {
            return " is no even grey's colour";
        }
        // Up to four candidates at a corner. On a single axis both ends are the same texel, which
        // is merely compared twice.
        for (const int r : {row.first, row.second}) {
            for (const int c : {column.first, column.second}) {
                if (texels[static_cast<std::size_t>(r * NOISE_SIZE + c)] == level) {
                    return nullptr;
                }
            }
        }
        return " at an edge shows neither neighbour";
    }

    // A reference, so the capture has to outlive the reader.
    const xprobe::Capture& capture_;
    const std::vector<Span> columns_;
    const std::vector<Span> rows_;
    const int windowHeight_;
    std::unordered_map<std::uint32_t, unsigned char> colours_;
};

} // namespace

// An empty `fault` means success. After a fault `texels` holds fewer than NOISE_TEXEL_COUNT
// entries, which is what makes refreshIndex and everyBandIsARefresh turn the result down.
Decoded decode(const xprobe::Capture& capture, int windowWidth, int windowHeight) {
    Decoded result;
    if (capture.pixels.empty()) {
        result.fault = "an empty capture: nothing of the window could be read";
        return result;
    }
    // The sweeps index the spans by `left` + x and `top` + y without looking again, so the capture
    // must be shown to lie inside the window first.
    if (capture.left < 0 || capture.top < 0 || capture.left + capture.width > windowWidth ||
        capture.top + capture.height > windowHeight ||
        capture.pixels.size() !=
            static_cast<std::size_t>(capture.width) * static_cast<std::size_t>(capture.height)) {
        result.fault = "a capture of " + std::to_string(capture.width) + " x " +
                       std::to_string(capture.height) + " at " + std::to_string(capture.left) +
                       "," + std::to_string(capture.top) + " that is no part of a window of " +
                       std::to_string(windowWidth) + " x " + std::to_string(windowHeight);
        return result;
    }
    result.levels = levelsOf(capture);
    TexelReader reader(capture, result.levels, windowWidth, windowHeight);
    // Single pixels first, because the edge sweep compares against the texels they set.
    for (const bool edges : {false, true}) {
        result.fault = reader.sweep(edges);
        if (!result.fault.empty()) {
            return result;
        }
    }
    for (std::size_t i = 0; i < reader.texels.size(); ++i) {
        // Happens when the capture covers only part of the picture, or when the window has too few
        // pixels to show each texel alone.
        if (reader.texels[i] < 0) {
            result.fault = "texel " + std::to_string(i) + " is not on the screen";
            return result;
        }
        result.texels.push_back(static_cast<unsigned char>(reader.texels[i]));
    }
    return result;
}

std::optional<std::uint32_t> refreshIndex(const Decoded& decoded, std::uint32_t limit,
                                          std::size_t count) {
    // Drawing eight texels rejects nearly every wrong seed without filling the whole picture. This
    // relies on fillNoiseTexels drawing its texels in the same order, from texel 0 on.
    constexpr std::size_t PREFIX = 8;
    if (decoded.texels.size() != NOISE_TEXEL_COUNT || count < PREFIX || count > NOISE_TEXEL_COUNT) {
        return std::nullopt;
    }
    std::vector<unsigned char> filled(NOISE_TEXEL_COUNT);
    for (std::uint32_t k = 0; k < limit; ++k) {
        seedRandom(seedOfRefresh(k));
        std::size_t matched = 0;
        while (matched < PREFIX && sameLevel(decoded, matched, noiseTexel(nextRandom()))) {
            ++matched;
        }
        if (matched < PREFIX) {
            continue;
        }
        // The prefix test has moved the generator on, so it is seeded again before the full fill.
        seedRandom(seedOfRefresh(k));
        fillNoiseTexels(filled.data());
        std::size_t i = 0;
        while (i < count && sameLevel(decoded, i, filled[i])) {
            ++i;
        }
        if (i == count) {
            // The search runs upwards, so the lowest matching refresh is the one returned.
            return k;
        }
    }
    return std::nullopt;
}

bool everyBandIsARefresh(const Decoded& decoded, std::uint32_t near, std::uint32_t reach,
                         int bandRows) {
    if (decoded.texels.size() != NOISE_TEXEL_COUNT) {
        return false;
    }
    const std::size_t bandTexels = static_cast<std::size_t>(bandRows) * NOISE_SIZE;
    // One flag a band, kept across all refreshes tried, so different bands may be explained by
    // different ones. With 16 rows a band has 4096 texels and there are 16 bands.
    std::vector<bool> explained(NOISE_TEXEL_COUNT / bandTexels, false);
    std::vector<unsigned char> filled(NOISE_TEXEL_COUNT);
    // Unsigned, so the lower end is held at 0 instead of wrapping: near 10 with reach 64 searches
    // 0 to 74.
    const std::uint32_t from = near > reach ? near - reach : 0;
    for (std::uint32_t k = from; k <= near + reach; ++k) {
        seedRandom(seedOfRefresh(k));
        fillNoiseTexels(filled.data());
        for (std::size_t band = 0; band < explained.size(); ++band) {
            bool same = true;
            for (std::size_t i = band * bandTexels; same && i < (band + 1) * bandTexels; ++i) {
                same = sameLevel(decoded, i, filled[i]);
            }
            explained[band] = explained[band] || same;
        }
    }
    for (const bool band : explained) {
        if (!band) {
            return false;
        }
    }
    return true;
}

namespace {

// For each of `extent` pixels, the one or two texels whose span comes within `slack` pixels
// of its centre.
std::vector<Span> slackSpans(int extent, double slack) {
    // Keeps the texels at both ends of the range from centre - slack to centre + slack. Over 512
    // pixels with a slack of 1, pixel 1 reaches from 0.5 to 2.5, which is texels 0 and 1. The two
    // ends cover the range as long as 2 * slack pixels are no wider than a texel.
    std::vector<Span> result(static_cast<std::size_t>(extent));
    const auto texelAt = [&](double pixel) {
        const int texel = static_cast<int>(std::floor(pixel * NOISE_SIZE / extent));
        // Near the window's border the slack reaches past the picture, so the outermost texel
        // stands in.
        return texel < 0 ? 0 : texel >= NOISE_SIZE ? NOISE_SIZE - 1 : texel;
    };
    for (int p = 0; p < extent; ++p) {
        result[static_cast<std::size_t>(p)] = {texelAt(p + 0.5 - slack), texelAt(p + 0.5 + slack)};
    }
    return result;
}

} // namespace

Sharpness sharpness(const xprobe::Capture& output, std::uint32_t first, std::uint32_t last,
                    double slack, int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) {
        windowWidth = output.width;
        windowHeight = output.height;
    }
    const std::vector<Span> columns = slackSpans(windowWidth, slack);
    const std::vector<Span> rows = slackSpans(windowHeight, slack);
    std::vector<unsigned char> filled(NOISE_TEXEL_COUNT);
    Sharpness best;
    std::size_t bestCount = 0;
    for (std::uint32_t k = first; k <= last; ++k) {
        seedRandom(seedOfRefresh(k));
        fillNoiseTexels(filled.data());
        // Compares full 8-bit greys, without the level table that decode uses for shallower
        // screens.
        const auto grey = [&](int row, int column) {
            const std::uint32_t level = filled[static_cast<std::size_t>(row * NOISE_SIZE + column)];
            return level << 16 | level << 8 | level;
        };
        std::size_t exact = 0;
        for (int y = 0; y < output.height; ++y) {
            // Row 0 of the texels is at the bottom.
            const Span span = rows[static_cast<std::size_t>(windowHeight - 1 - (output.top + y))];
            for (int x = 0; x < output.width; ++x) {
                const Span column = columns[static_cast<std::size_t>(output.left + x)];
                const std::uint32_t pixel = output.at(x, y) & 0xFFFFFF;
                // Adds one at most, however many of the four candidates match.
                exact += pixel == grey(span.first, column.first) ||
                         pixel == grey(span.first, column.second) ||
                         pixel == grey(span.second, column.first) ||
                         pixel == grey(span.second, column.second);
            }
        }
        // Strictly more, so a tie keeps the earlier refresh; when nothing matches at all,
        // `refresh` and the share both stay 0.
        if (exact > bestCount) {
            bestCount = exact;
            best.refresh = k;
        }
    }
    best.exactShare = output.pixels.empty() ? 0
                                            : static_cast<double>(bestCount) /
                                                  static_cast<double>(output.pixels.size());
    return best;
}

int Margins::widest() const {
    return std::max({top, bottom, left, right});
}

Margins margins(const xprobe::Capture& capture) {
    // Whether the `count` pixels from x, y in steps of dx, dy show the static. Each edge's
    // lines are read across the middle half of the capture, past the other edges' margins.
    const auto showsStatic = [&](int x, int y, int dx, int dy, int count) {
        bool varies = false;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pixel = capture.at(x + i * dx, y + i * dy) & 0xFFFFFF;
            // Grey means that red and green both equal blue; a single coloured pixel rules the
            // whole line out.
            if ((pixel >> 16) != (pixel & 0xFF) || ((pixel >> 8) & 0xFF) != (pixel & 0xFF)) {
                return false;
            }
            varies = varies || pixel != (capture.at(x, y) & 0xFFFFFF);
        }
        return varies;
    };
    Margins found;
    const int width = capture.width;
    const int height = capture.height;
    // Each scan moves inwards and stops at the middle, so a capture without any static ends too:
    // at 640 x 480 it gives 240 for top and bottom and 320 for left and right.
    while (found.top < height / 2 && !showsStatic(width / 4, found.top, 1, 0, width / 2)) {
        ++found.top;
    }
    while (found.bottom < height / 2 &&
           !showsStatic(width / 4, height - 1 - found.bottom, 1, 0, width / 2)) {
        ++found.bottom;
    }
    while (found.left < width / 2 && !showsStatic(found.left, height / 4, 0, 1, height / 2)) {
        ++found.left;
    }
    while (found.right < width / 2 &&
           !showsStatic(width - 1 - found.right, height / 4, 0, 1, height / 2)) {
        ++found.right;
    }
    return found;
}

} // namespace picture
