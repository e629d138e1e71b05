// The built program in a real window on a private Xvfb: its picture, pointer, keys and endings.
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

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

    // How fast it draws is the benchmarks' to say; here a rate above zero says it drew. Under
    // emulation on a loaded machine a frame can take seconds.
    std::vector<std::chrono::steady_clock::time_point> reports;
    double slowest = 0.0;
    for (int i = 0; i < 2; ++i) {
        const auto title = x->waitForTitleChange(window, 60s);
        ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
        reports.push_back(std::chrono::steady_clock::now());
        const auto rate = harness::frameRateInTitle(*title);
        ASSERT_TRUE(rate.has_value()) << "not N.N FPS: " << *title;
        EXPECT_GT(*rate, 0.0) << *title;
        slowest = std::max(slowest, 1.0 / std::max(*rate, 0.1));
    }
    // A report comes with the first frame after 3000 ms: no sooner, and no later than a frame
    // or two after it, with room for a loaded machine.
    const auto frames = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(2 * slowest));
    EXPECT_GE(reports[0] - started, 2500ms);
    EXPECT_GE(reports[1] - reports[0], 2500ms);
    EXPECT_LE(reports[1] - reports[0],
              std::max<std::chrono::milliseconds>(6000ms, 4000ms + frames));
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

// The check below means something only where the driver reports GL errors on stderr.
TEST(MesaDebug, ReportsAGlErrorOnStderr) {
    const harness::Xvfb display(SCREEN_WIDTH, SCREEN_HEIGHT);
    harness::Process probe(GL_ERROR_PROBE, {}, {{"DISPLAY", display.name()}, {"MESA_DEBUG", "1"}});
    expectExit(probe, 0, 30s);
    EXPECT_NE(probe.standardError().find("GL_INVALID_ENUM"), std::string::npos)
        << "a GL error made under MESA_DEBUG did not reach stderr: " << probe.standardError();
}

TEST_F(RunningProgram, ReportsNoGlErrorUnderMesaDebug) {
    start({}, {{"MESA_DEBUG", "1"}});
    ASSERT_TRUE(readRefreshIndex().has_value());
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
}

} // namespace
