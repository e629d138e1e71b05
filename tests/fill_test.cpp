// Every fill path the dispatcher can choose writes the serial definition's bytes exactly.
#include "noise/noise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint32_t> seedsToCheck() {
    std::vector<std::uint32_t> seeds = {0, 1, 5, 0xFFFFFFFFu};
    // A fixed list from a generator unrelated to the one under test (xorshift32).
    std::uint32_t x = 0x9E3779B9u;
    for (int i = 0; i < 300; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        seeds.push_back(x);
    }
    return seeds;
}

// The definition: each texel is the texel of the next generator value, in order.
std::vector<unsigned char> serialFill(std::uint32_t seed) {
    std::vector<unsigned char> texels(NOISE_TEXEL_COUNT);
    seedRandom(seed);
    for (unsigned char& texel : texels) {
        texel = noiseTexel(nextRandom());
    }
    return texels;
}

// The next few results pin the generator's 32-bit state beyond doubt.
std::vector<int> nextResults() {
    return {nextRandom(), nextRandom(), nextRandom()};
}

class FillPath : public testing::TestWithParam<std::string> {};

TEST_P(FillPath, EqualsTheSerialFillAndLeavesTheSameState) {
    TexelFillFunction fill = nullptr;
    for (const TexelFillPath& path : texelFillPaths()) {
        if (GetParam() == path.name) {
            fill = path.fill;
        }
    }
    if (fill == nullptr) {
        GTEST_SKIP() << "this CPU cannot run the " << GetParam() << " path";
    }
    std::vector<unsigned char> texels(NOISE_TEXEL_COUNT);
    for (const std::uint32_t seed : seedsToCheck()) {
        const std::vector<unsigned char> expected = serialFill(seed);
        const std::vector<int> expectedAfter = nextResults();
        seedRandom(fill(seed, texels.data()));
        ASSERT_EQ(texels, expected) << "seed " << seed;
        ASSERT_EQ(nextResults(), expectedAfter) << "state after seed " << seed;
    }
}

std::vector<std::string> pathNames() {
    std::vector<std::string> names;
    for (const TexelFillPath& path : texelFillPaths()) {
        names.emplace_back(path.name);
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(Paths, FillPath, testing::ValuesIn(pathNames()),
                         [](const auto& param) { return param.param; });

TEST(FillDispatch, ChoosesAPathThatEqualsTheSerialFill) {
    std::vector<unsigned char> texels(NOISE_TEXEL_COUNT);
    const std::vector<unsigned char> expected = serialFill(0xFFFFFFFFu);
    const std::vector<int> expectedAfter = nextResults();
    seedRandom(0xFFFFFFFFu);
    fillNoiseTexels(texels.data());
    EXPECT_EQ(texels, expected);
    EXPECT_EQ(nextResults(), expectedAfter);
}

} // namespace
