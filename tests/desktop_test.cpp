// The program on the desktops, screens and drivers its users have: window managers of each
// kind, a Wayland session through Xwayland, odd and portrait screens, 16 and 8 bits of depth,
// and Mesa's second software rasteriser.
#include "known_faults.h"
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A screen of a desktop kind (harness::desktopKinds()); what the kind offers decides what is
// checked.
struct ScreenCase {
    const char* name;
    const char* desktop;
    int width = 1024;
    int height = 768;
    int depth = 24;
    harness::Environment environment = {};
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.name;
}

class OnScreen : public ProgramOnDesktop, public testing::WithParamInterface<ScreenCase> {
  protected:
    OnScreen()
        : ProgramOnDesktop(GetParam().width, GetParam().height),
          kind(harness::desktopKind(GetParam().desktop)) {
        // Rootless Xwayland keeps no screen image to read; the window's own contents stand in.
        contentsOnly = kind.rootless;
    }
    void SetUp() override {
        if (const auto missing = harness::unavailable(kind)) {
            GTEST_SKIP() << *missing;
        }
        desktop = harness::startDesktop(
            kind.name,
            {.width = GetParam().width, .height = GetParam().height, .depth = GetParam().depth});
        if (!desktop->inputNote().empty()) {
            std::cout << desktop->inputNote() << std::endl;
        }
    }
    // A copy of the table's row.
    const harness::DesktopKind kind;
};

TEST_P(OnScreen, FillsTheScreenWithMovingNoiseAndEndsOnEscape) {
    ASSERT_NO_FATAL_FAILURE(start({}, GetParam().environment));
    // The whole screen, at its origin: no frame, no panel, no tiling.
    xprobe::Geometry placed{};
    std::optional<std::string> knownFault;
    if (!coversTheScreen(placed)) {
        knownFault = westonPlacementFault(*desktop, placed, screenWidth, screenHeight);
        if (!knownFault) {
            ADD_FAILURE() << "the window is not at 0,0 at the screen's size but at " << placed.x
                          << "," << placed.y << " " << placed.width << "x" << placed.height << " "
                          << placed.error;
        }
    }
    if (kind.marksFullScreen) {
        EXPECT_TRUE(markedFullScreen()) << "the manager did not mark the window full-screen";
        EXPECT_TRUE(x->managerRunning()) << "the running manager's check window is no longer named";
    }
    // Read off the screen where there is one, so anything drawn over the picture shows.
    expectPictureMovesOn();

    desktop->movePointer(screenWidth / 3, screenHeight / 3);
    expectPointerHidden();

    x->watchTitle(window);
    const auto title = x->waitForTitleChange(window, 10s);
    ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
    EXPECT_TRUE(harness::frameRateInTitle(*title).has_value()) << "not N.N FPS: " << *title;

    // Keys go where the manager put the focus, not straight to the window, and on a Wayland
    // session through the compositor first, as a keyboard's do.
    expectOnlyEscapeEnds([&](unsigned long key) { desktop->pressKey(key); });
    skipForKnownFault(knownFault);
}

// The managers that list _NET_CLOSE_WINDOW: a taskbar's close request ends the program.
class ClosedByTheManager : public OnScreen {};

TEST_P(ClosedByTheManager, EndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(start({}, GetParam().environment));
    const auto supported = x->supported();
    ASSERT_NE(std::find(supported.begin(), supported.end(), "_NET_CLOSE_WINDOW"), supported.end())
        << "the manager does not list _NET_CLOSE_WINDOW";
    ASSERT_TRUE(readRefreshIndex().has_value());
    x->requestManagerClose(window);
    expectEnding(0, 10s);
}

std::string caseName(const testing::TestParamInfo<ScreenCase>& info) {
    return info.param.name;
}

// Every kind of desktop, at its default screen; and those whose managers close windows.
std::vector<ScreenCase> everyDesktop(bool closing) {
    std::vector<ScreenCase> cases;
    for (const harness::DesktopKind& kind : harness::desktopKinds()) {
        if (!closing || kind.closesWindows) {
            cases.push_back({.name = kind.name, .desktop = kind.name});
            if (kind.headlessSizeOnly) {
                cases.back().width = harness::HEADLESS_WIDTH;
                cases.back().height = harness::HEADLESS_HEIGHT;
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnScreen, testing::ValuesIn(everyDesktop(false)), caseName);
INSTANTIATE_TEST_SUITE_P(Managers, ClosedByTheManager, testing::ValuesIn(everyDesktop(true)),
                         caseName);

INSTANTIATE_TEST_SUITE_P(
    Screens, OnScreen,
    testing::Values(
        ScreenCase{.name = "FullHd", .desktop = "NoManager", .width = 1920, .height = 1080},
        ScreenCase{.name = "Laptop1366x768", .desktop = "NoManager", .width = 1366},
        ScreenCase{
            .name = "Portrait1080x1920", .desktop = "NoManager", .width = 1080, .height = 1920},
        ScreenCase{.name = "Uhd3840x2160", .desktop = "NoManager", .width = 3840, .height = 2160},
        ScreenCase{.name = "Depth16", .desktop = "NoManager", .depth = 16}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Drivers, OnScreen,
                         testing::Values(ScreenCase{
                             .name = "Softpipe",
                             .desktop = "NoManager",
                             .environment = {{"GALLIUM_DRIVER", "softpipe"}}}),
                         caseName);

// A manager that crashed leaves the root naming its destroyed check window; the program must
// start all the same, as it would with no manager, without an X error.
class AfterACrashedManager : public ProgramOnDesktop {
  protected:
    AfterACrashedManager() : ProgramOnDesktop(1024, 768) {}
    void SetUp() override { desktop = harness::startDesktop("Openbox"); }
};

TEST_F(AfterACrashedManager, StartsAsWithoutAManagerAndEndsWithZero) {
    desktop->killManager();
    ASSERT_TRUE(xprobe::Connection(desktop->name()).managerRunning())
        << "the killed manager left nothing behind to test with";
    start();
    xprobe::Geometry placed{};
    EXPECT_TRUE(coversTheScreen(placed)) << "the window is not at 0,0 at the screen's size";
    expectPictureMovesOn();
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
}

// What a kind does not offer is refused before anything starts, with a reason, not a crash.
TEST(DesktopOptions, AreCheckedBeforeAnythingStarts) {
    const struct {
        const char* kind;
        harness::DesktopOptions options;
        const char* refused;
    } cases[] = {
        {"Openbox", {.idle = {.after = 5s}}, "idle services"},
        {"WestonXwayland", {.monitors = 2}, "outputs of its own"},
        {"GnomeWayland", {.depth = 16}, "depth other than 24"},
        {"Cage", {}, "output size but wlroots' headless 1280 x 720"},
        {"WestonXwayland", {.autostart = "tessavin &\n"}, "autostart file"},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.kind);
        try {
            harness::startDesktop(refusal.kind, refusal.options);
            ADD_FAILURE() << "started";
        } catch (const std::logic_error& error) {
            EXPECT_NE(std::string(error.what()).find(refusal.refused), std::string::npos)
                << error.what();
        }
    }
    EXPECT_THROW(harness::startDesktopOn("KdeWayland", std::make_unique<harness::Xvfb>()),
                 std::logic_error);
}

// At 8 bits Xvfb offers no GLX; the toolkit says so and ends the program.
TEST(EightBitScreen, EndsWithTheToolkitsOneLineAndStatusOne) {
    harness::Xvfb display(1024, 768, 8);
    const auto program = harness::startProgram(display);
    expectExit(*program, 1, 10s);
    const std::string error = program->standardError();
    expectOneLine(error);
    EXPECT_NE(error.find("OpenGL GLX extension not supported"), std::string::npos) << error;
}

} // namespace
