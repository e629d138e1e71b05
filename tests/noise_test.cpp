// The generator's exact sequence, the texel fill and the one-in-four refresh cadence.
#include "noise/noise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tables pair a seed with the results it must lead to. Each test seeds the generator first,
// because its state outlives a call and would otherwise carry over from whatever ran before.
struct SequenceCase {
    std::uint32_t seed;
    std::vector<int> expected;
};

class GeneratorSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(GeneratorSequence, StartsWithTheKnownValues) {
    seedRandom(GetParam().seed);
    // Each call moves the state on, so the expected values are consecutive draws and their order
    // matters.
    for (const int value : GetParam().expected) {
        EXPECT_EQ(nextRandom(), value);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratorSequence,
                         testing::Values(SequenceCase{1, {41, 18467, 6334, 26500, 19169}},
                                         SequenceCase{5, {54, 28693, 12255, 24449}},
                                         SequenceCase{0, {38}}),
                         [](const auto& param) {
                             return "Seed" + std::to_string(param.param.seed);
                         });

TEST(Generator, WrapsPastTwoToThe32AndStaysBelow32768) {
    // From the largest state the next one wraps to 2316998 (0x235AC6), whose bits 16 to 30
    // are 35.
    seedRandom(0xFFFFFFFFu);
    EXPECT_EQ(nextRandom(), 35);
    // The draws carry on from the wrapped state; ASSERT stops at the first value out of range
    // instead of reporting thousands.
    for (int i = 0; i < 100000; ++i) {
        const int value = nextRandom();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

// The texels follow from the same seed's draws: seed 1 draws 18467 second, and 18467 * 2 = 36934,
// which is 70 mod 256.
struct TexelCase {
    std::uint32_t seed;
    std::vector<int> firstTexels;
};

class TexelFill : public testing::TestWithParam<TexelCase> {};

TEST_P(TexelFill, MatchesTheKnownTexelsAndIsEven) {
    // Starting every texel at 1, an odd value, makes one that the fill leaves unwritten fail the
    // evenness check below.
    std::vector<unsigned char> texels(NOISE_TEXEL_COUNT, 1);
    seedRandom(GetParam().seed);
    fillNoiseTexels(texels.data());
    for (std::size_t i = 0; i < GetParam().firstTexels.size(); ++i) {
        EXPECT_EQ(texels[i], GetParam().firstTexels[i]) << "texel " << i;
    }
    for (std::size_t i = 0; i < texels.size(); ++i) {
        ASSERT_EQ(texels[i] % 2, 0) << "texel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TexelFill,
                         testing::Values(TexelCase{1, {82, 70, 124, 8, 194}},
                                         TexelCase{5, {108, 42, 190, 2}}),
                         [](const auto& param) {
                             return "Seed" + std::to_string(param.param.seed);
                         });

// The fill must use up exactly one draw per texel, however it computes them, so that a draw after
// it continues the same sequence.
TEST(TexelFill, LeavesTheGeneratorWhereTheSerialStepsWould) {
    std::vector<unsigned char> texels(NOISE_TEXEL_COUNT);
    seedRandom(9);
    for (std::size_t i = 0; i < NOISE_TEXEL_COUNT; ++i) {
        nextRandom();
    }
    // This is draw NOISE_TEXEL_COUNT + 1 from seed 9; the fill has to leave the generator just
    // before it.
    const int expected = nextRandom();
    seedRandom(9);
    fillNoiseTexels(texels.data());
    EXPECT_EQ(nextRandom(), expected);
}

// `seed` counts only where `refresh` is true; the 0 in the other rows is never compared.
struct CadenceCase {
    std::uint32_t pass;
    bool refresh;
    std::uint32_t seed;
};

class RefreshCadence : public testing::TestWithParam<CadenceCase> {};

TEST_P(RefreshCadence, RefreshesEveryFourthPassWithTheNextPassNumber) {
    EXPECT_EQ(isRefreshPass(GetParam().pass), GetParam().refresh);
    if (GetParam().refresh) {
        EXPECT_EQ(refreshSeed(GetParam().pass), GetParam().seed);
    }
}

// Pass 4 refreshes with seed 5. The cadence survives the wrap because 2^32 is a multiple of 4:
// 0xFFFFFFFC refreshes, the three passes after it do not, and pass 0 is due again.
INSTANTIATE_TEST_SUITE_P(
    Passes, RefreshCadence,
    testing::Values(CadenceCase{0, true, 1}, CadenceCase{1, false, 0}, CadenceCase{2, false, 0},
                    CadenceCase{3, false, 0}, CadenceCase{4, true, 5}, CadenceCase{5, false, 0},
                    CadenceCase{6, false, 0}, CadenceCase{7, false, 0}, CadenceCase{8, true, 9},
                    // Across the wrap of the pass counter the cadence goes on unbroken.
                    CadenceCase{0xFFFFFFFCu, true, 0xFFFFFFFDu}, CadenceCase{0xFFFFFFFDu, false, 0},
                    CadenceCase{0xFFFFFFFFu, false, 0}),
    [](const auto& param) { return "Pass" + std::to_string(param.param.pass); });

// The k-th refresh is pass 4k's, seeded 4k + 1.
static_assert(seedOfRefresh(0) == 1u && seedOfRefresh(1) == 5u && seedOfRefresh(2) == 9u);

// A generator value makes the even grey level (value * 2) mod 256.
static_assert(noiseTexel(0) == 0 && noiseTexel(1) == 2 && noiseTexel(127) == 254 &&
              noiseTexel(128) == 0 && noiseTexel(129) == 2 && noiseTexel(32767) == 254);

} // namespace
