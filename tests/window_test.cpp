// The built program in a real window on a private Xvfb: its picture, pointer, keys and endings.
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

TEST_F(RunningProgram, ShowsTheNoiseOfARefreshSeedAndMovesOn) {
    start();
    EXPECT_EQ(x->title(window).value_or(""), "Tessavin");
    expectPictureMovesOn();
}

TEST_F(RunningProgram, PutsTheFrameRateIntoTheTitleEveryThreeSeconds) {
    const auto started = std::chrono::steady_clock::now();
    start();
    x->watchTitle(window);
    EXPECT_EQ(x->title(window).value_or(""), "Tessavin");

    std::vector<std::chrono::steady_clock::time_point> reports;
    for (int i = 0; i < 2; ++i) {
        const auto title = x->waitForTitleChange(window, 8s);
        ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
        reports.push_back(std::chrono::steady_clock::now());
        const auto rate = harness::frameRateInTitle(*title);
        ASSERT_TRUE(rate.has_value()) << "not N.N FPS: " << *title;
        EXPECT_GE(*rate, 1.0) << *title;
    }
    // Reports come about 3000 ms apart; the bounds leave room for a loaded machine.
    EXPECT_GE(reports[0] - started, 2500ms);
    EXPECT_GE(reports[1] - reports[0], 2500ms);
    EXPECT_LE(reports[1] - reports[0], 6000ms);
}

TEST_F(RunningProgram, HidesThePointerOverItsWindow) {
    x = std::make_unique<xprobe::Connection>(display.name());
    x->movePointer(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    ASSERT_TRUE(harness::pollUntil(10s, 50ms, [&] { return pointerVisible(x->cursorImage()); }))
        << "the bare screen should show a pointer";
    start();
    x->movePointer(SCREEN_WIDTH / 3, SCREEN_HEIGHT / 3);
    expectPointerHidden();
}

TEST_F(RunningProgram, IgnoresOtherKeysAndEndsWithZeroOnEscape) {
    start();
    expectOnlyEscapeEnds([&](unsigned long key) { x->pressKey(key); });
}

TEST_F(RunningProgram, EndsWithZeroWhenTheWindowIsClosed) {
    start();
    x->requestClose(window);
    expectEnding(0);
}

TEST_F(RunningProgram, ReportsNoGlErrorUnderMesaDebug) {
    start({}, {{"MESA_DEBUG", "1"}});
    ASSERT_TRUE(readRefreshIndex().has_value());
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
}

} // namespace
