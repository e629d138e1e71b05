// The frame-rate arithmetic over wrapping counters, and the title text with its tie rule.
#include "framerate/framerate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RateCase {
    const char* name;
    ReportSample previous;
    ReportSample now;
    const char* title;
};

class FrameRateTitle : public testing::TestWithParam<RateCase> {};

TEST_P(FrameRateTitle, ShowsTheRateSinceThePreviousReport) {
    char text[TITLE_TEXT_SIZE];
    formatFrameRate(frameRate(GetParam().previous, GetParam().now), text);
    EXPECT_STREQ(text, GetParam().title);
}

constexpr std::uint32_t NEAR_WRAP = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Reports, FrameRateTitle,
    testing::Values(RateCase{"Sixty", {0, 0}, {180, 3000}, "60.0 FPS"},
                    RateCase{"FiveFrames", {0, 0}, {5, 3000}, "1.7 FPS"},
                    RateCase{"OneFrame", {0, 0}, {1, 3000}, "0.3 FPS"},
                    // Exact binary ties, which glibc's printf rounds to even.
                    RateCase{"TieOneQuarter", {0, 0}, {1, 4000}, "0.3 FPS"},
                    RateCase{"TieThreeQuarters", {0, 0}, {3, 4000}, "0.8 FPS"},
                    RateCase{"TieAboveOne", {0, 0}, {5, 4000}, "1.3 FPS"},
                    // 0.15 is not exactly representable: its double lies below the tie.
                    RateCase{"NearTieBelow", {0, 0}, {3, 20000}, "0.1 FPS"},
                    RateCase{"NoFrames", {7, 100}, {7, 3100}, "0.0 FPS"},
                    RateCase{"Large", {0, 0}, {123456, 3000}, "41152.0 FPS"},
                    RateCase{"Largest", {0, 0}, {NEAR_WRAP, 1}, "4294967295000.0 FPS"},
                    RateCase{"FrameCounterWraps", {NEAR_WRAP - 99, 500}, {80, 3500}, "60.0 FPS"},
                    RateCase{"TickWraps", {1000, NEAR_WRAP - 1999}, {1180, 1000}, "60.0 FPS"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FrameRate, MeasuresTheIntervalAcrossATickWrap) {
    // 2^32 - 2000 to 1000 is 3000 ms.
    EXPECT_DOUBLE_EQ(frameRate({0, 0xFFFFFFFFu - 1999}, {3000, 1000}), 1000.0);
}

} // namespace
