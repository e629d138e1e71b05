// The linear congruential generator behind every noise picture, and the texel fill.
#include "noise.h"

namespace {

constexpr std::uint32_t MULTIPLIER = 214013u;
constexpr std::uint32_t INCREMENT = 2531011u;

std::uint32_t randomState = 1;

} // namespace

void seedRandom(std::uint32_t seed) {
    randomState = seed;
}

int nextRandom() {
    randomState = randomState * MULTIPLIER + INCREMENT;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

void fillNoiseTexels(unsigned char* texels) {
    for (std::size_t i = 0; i < NOISE_TEXEL_COUNT; ++i) {
        texels[i] = static_cast<unsigned char>((nextRandom() * 2) % 256);
    }
}
