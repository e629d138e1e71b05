// The Windows build under wine on Xvfb, where it differs from the Linux build: it asks Windows to
// keep the display on. Its window, picture, title report and Escape are the shared window tests,
// run through the launcher (cross_stages.cmake).
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The .exe through wine, in the prefix that the suite makes for these tests.
class WineLaunch : public RunningProgram {
  protected:
    // `debug` is what wine traces (WINEDEBUG).
    void startUnderWine(const char* debug) {
        const char* prefix = std::getenv("WINEPREFIX");
        ASSERT_NE(prefix, nullptr) << "WINEPREFIX is not set: run these through ctest, which "
                                      "makes the wine prefix first";
        launcher = {{WINE_PATH}, TESSAVIN_WINDOWS_EXE};
        start({}, {{"WINEPREFIX", prefix},
                   {"WINEDEBUG", debug},
                   {"WINEDLLOVERRIDES", "mscoree,mshtml="}});
    }
};

// Windows keeps the display on only when asked: wine's relay trace shows the call and its flags,
// ES_CONTINUOUS | ES_DISPLAY_REQUIRED, which last until the program ends.
TEST_F(WineLaunch, AsksWindowsToKeepTheDisplayOnForTheWholeRun) {
    ASSERT_NO_FATAL_FAILURE(startUnderWine("+relay"));
    const std::string call = "Call KERNEL32.SetThreadExecutionState(80000002)";
    EXPECT_NE(program->standardError().find(call), std::string::npos) << "no " << call;
    x->pressKey(XK_Escape);
    expectEnding(0, 30s);
}

} // namespace
