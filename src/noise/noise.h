// Noise picture, GL-free: the generator, the texel fill and the refresh cadence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int NOISE_SIZE = 256;
constexpr std::size_t NOISE_TEXEL_COUNT = std::size_t{NOISE_SIZE} * NOISE_SIZE;
constexpr std::uint32_t REGENERATION_PERIOD = 4;

// The process-wide generator. Its exact sequence defines every picture.
void seedRandom(std::uint32_t seed);
int nextRandom();

// The texel that one generator value makes: (value * 2) mod 256, an even grey level.
constexpr unsigned char noiseTexel(int random) {
    return static_cast<unsigned char>((random * 2) % 256);
}

// Writes noiseTexel(nextRandom()) for NOISE_TEXEL_COUNT steps of the generator, in order,
// leaving the generator where that many nextRandom() calls would.
// Runs on the fastest path this CPU has; every path writes the same bytes.
void fillNoiseTexels(unsigned char* texels);

// The fill's paths, for tests and benchmarks: each takes the generator state, fills the texels
// and returns the state after them. `fill` is null where this CPU cannot run the path.
using TexelFillFunction = std::uint32_t (*)(std::uint32_t state, unsigned char* texels);
struct TexelFillPath {
    const char* name;
    TexelFillFunction fill;
};
std::vector<TexelFillPath> texelFillPaths();

// The refresh decision for the draw pass numbered `pass` (the count of passes before it).
constexpr bool isRefreshPass(std::uint32_t pass) {
    return pass % REGENERATION_PERIOD == 0;
}
constexpr std::uint32_t refreshSeed(std::uint32_t pass) {
    return pass + 1;
}
// The seed of the k-th refresh since start-up (counting from 0).
constexpr std::uint32_t seedOfRefresh(std::uint32_t k) {
    return refreshSeed(k * REGENERATION_PERIOD);
}
