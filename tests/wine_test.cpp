// The Windows build under wine on Xvfb, where it differs from the Linux build: it covers the
// screen in real pixels at every display scaling, and asks Windows to keep the display on. Its
// window, picture, title report and Escape are the shared window tests,
// run through the launcher (cross_stages.cmake).
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// wine, in a session of its own on the test's display.
const std::vector<std::string> WINE_LAUNCH = {"bash", WINE_LAUNCH_SCRIPT, WINE_PATH};

// The prefix that the suite makes for these tests, from ctest's environment; null outside it.
const char* winePrefix() {
    return std::getenv("WINEPREFIX");
}
constexpr const char* NO_PREFIX =
    "WINEPREFIX is not set: run these through ctest, which makes the wine prefix first";

// The .exe through wine, in the prefix that the suite makes for these tests.
class WineLaunch : public RunningProgram {
  protected:
    void startUnderWine(const char* debug) {
        const char* prefix = winePrefix();
        ASSERT_NE(prefix, nullptr) << NO_PREFIX;
        launcher = {WINE_LAUNCH, TESSAVIN_WINDOWS_EXE};
        // wine's other settings are the launch script's.
        start({}, {{"WINEDEBUG", debug}});
    }
};

// The prefix's display scaling, as Windows' settings set it: LogPixels in the user's desktop
// settings, 96 at 100 %. Through the same launch as the program, on the test's own display.
void setPrefixDpi(const std::string& display, int dpi) {
    std::vector<std::string> command = WINE_LAUNCH;
    command.insert(command.end(), {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                   "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"});
    harness::runCommand(command, {{"DISPLAY", display}});
}

struct ScalingCase {
    const char* name;
    int dpi;
};

void PrintTo(const ScalingCase& scaling, std::ostream* out) {
    *out << scaling.name;
}

constexpr int FULL_HD_WIDTH = 1920;
constexpr int FULL_HD_HEIGHT = 1080;

// A Full HD screen at each display scaling that laptops and monitors ship with. A program that
// Windows takes for unaware of scaling gets a smaller screen and a stretched window, whose
// blocks blur into their neighbours: the picture check fails on it.
class WineScaling : public ProgramOnScreen, public testing::WithParamInterface<ScalingCase> {
  protected:
    WineScaling() : ProgramOnScreen(FULL_HD_WIDTH, FULL_HD_HEIGHT) {}
    std::string displayName() const override { return display.name(); }
    void SetUp() override {
        ASSERT_NE(winePrefix(), nullptr) << NO_PREFIX;
        setPrefixDpi(display.name(), GetParam().dpi);
        scaled = true;
    }
    // The other wine tests share the prefix, at 100 %.
    void TearDown() override {
        ProgramOnScreen::TearDown();
        if (scaled) {
            setPrefixDpi(display.name(), 96);
        }
    }

    bool scaled = false;
    harness::Xvfb display{FULL_HD_WIDTH, FULL_HD_HEIGHT};
};

TEST_P(WineScaling, CoversTheScreenInRealPixels) {
    launcher = {WINE_LAUNCH, TESSAVIN_WINDOWS_EXE};
    ASSERT_NO_FATAL_FAILURE(start({}, {}));
    xprobe::Geometry covered{};
    EXPECT_TRUE(coversTheScreen(covered)) << "the window covers " << covered.width << "x"
                                          << covered.height << "+" << covered.x << "+" << covered.y;
    // Every pixel the nearest texel of one refresh.
    const auto refresh = readRefreshIndex();
    // What the screen holds then, for the record: the picture has the 128 even greys alone.
    const xprobe::Capture screen = x->captureScreen();
    std::set<std::uint32_t> colours(screen.pixels.begin(), screen.pixels.end());
    const auto odd = std::count_if(colours.begin(), colours.end(), [](std::uint32_t pixel) {
        return pixel == 0x010101u * (pixel & 0xFFu) && (pixel & 1u) != 0;
    });
    std::cout << "at " << GetParam().dpi << " DPI the window covers " << covered.width << "x"
              << covered.height << "+" << covered.x << "+" << covered.y << " and the screen holds "
              << colours.size() << " colours, " << odd << " of them odd greys\n";
    ASSERT_TRUE(refresh.has_value());
    x->watchTitle(window);
    const auto title = x->waitForTitleChange(window, 10s);
    ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
    EXPECT_TRUE(harness::frameRateInTitle(*title).has_value()) << "not N.N FPS: " << *title;
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); }, 30s);
}

INSTANTIATE_TEST_SUITE_P(Dpi, WineScaling,
                         testing::Values(ScalingCase{"At100Percent", 96},
                                         ScalingCase{"At125Percent", 120},
                                         ScalingCase{"At150Percent", 144},
                                         ScalingCase{"At200Percent", 192}),
                         caseName<ScalingCase>);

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
