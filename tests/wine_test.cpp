// The Windows build under wine on Xvfb: its window, picture, title report and Escape.
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class WindowsProgram : public RunningProgram {
  protected:
    void SetUp() override {
        launcher = {WINE_PATH, TESSAVIN_WINDOWS_EXE};
        start({}, {{"WINEPREFIX", std::getenv("WINEPREFIX")},
                   {"WINEDEBUG", "-all"},
                   {"WINEDLLOVERRIDES", "mscoree,mshtml="}});
    }
};

TEST_F(WindowsProgram, ShowsTheNoiseOfARefreshSeed) {
    EXPECT_EQ(x->title(window).value_or(""), "Tessavin");
    expectPictureMovesOn();
}

TEST_F(WindowsProgram, PutsTheFrameRateIntoTheTitle) {
    x->watchTitle(window);
    const auto title = x->waitForTitleChange(window, 8s);
    ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
    const auto rate = session::frameRateInTitle(*title);
    ASSERT_TRUE(rate.has_value()) << "not N.N FPS: " << *title;
    EXPECT_GE(*rate, 1.0) << *title;
}

TEST_F(WindowsProgram, EndsWithZeroOnEscape) {
    x->pressKey(XK_q);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(program->running()) << "a key other than Escape ended the program";
    x->pressKey(XK_Escape);
    expectEnding(0, 10s);
}

// Windows keeps the display on only when asked: wine's relay trace shows the call and its flags,
// ES_CONTINUOUS | ES_DISPLAY_REQUIRED, which last until the program ends.
TEST_F(RunningProgram, AsksWindowsToKeepTheDisplayOnForTheWholeRun) {
    launcher = {WINE_PATH, TESSAVIN_WINDOWS_EXE};
    start({}, {{"WINEPREFIX", std::getenv("WINEPREFIX")},
               {"WINEDEBUG", "+relay"},
               {"WINEDLLOVERRIDES", "mscoree,mshtml="}});
    const std::string call = "Call KERNEL32.SetThreadExecutionState(80000002)";
    EXPECT_NE(program->standardError().find(call), std::string::npos) << "no " << call;
    x->pressKey(XK_Escape);
    expectEnding(0, 30s);
}

} // namespace
