// The program on the desktops, screens and drivers its users have: window managers of each
// kind, a Wayland session through Xwayland, odd and portrait screens, 16 and 8 bits of depth,
// and Mesa's second software rasteriser.
#include "known_faults.h"
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ScreenCase {
    const char* name;
    session::Manager manager;
    int width;
    int height;
    int depth;
    session::Environment environment;
    // The manager marks the window with _NET_WM_STATE.
    bool ewmh;
    // Rootless Xwayland keeps no screen image to read; the window's own contents stand in.
    bool contentsOnly;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.name;
}

using session::Manager;

class OnScreen : public ProgramOnDesktop, public testing::WithParamInterface<ScreenCase> {
  protected:
    OnScreen() : ProgramOnDesktop(GetParam().width, GetParam().height) {
        contentsOnly = GetParam().contentsOnly;
    }
    void SetUp() override {
        if (const auto missing = session::unavailable(GetParam().manager)) {
            GTEST_SKIP() << *missing;
        }
        desktop = std::make_unique<session::Desktop>(GetParam().manager, GetParam().width,
                                                     GetParam().height, GetParam().depth);
    }
};

TEST_P(OnScreen, FillsTheScreenWithMovingNoiseAndEndsOnEscape) {
    ASSERT_NO_FATAL_FAILURE(start({}, GetParam().environment));
    // The whole screen, at its origin: no frame, no panel, no tiling.
    xprobe::Geometry placed{};
    std::optional<std::string> knownFault;
    if (!session::pollUntil(10s, 20ms, [&] {
            placed = x->geometry(window);
            return placed.x == 0 && placed.y == 0 && placed.width == screenWidth &&
                   placed.height == screenHeight;
        })) {
        knownFault = westonPlacementFault(*desktop, placed, screenWidth, screenHeight);
        if (!knownFault) {
            ADD_FAILURE() << "the window is not at 0,0 at the screen's size but at " << placed.x
                          << "," << placed.y << " " << placed.width << "x" << placed.height;
        }
    }
    if (GetParam().ewmh) {
        EXPECT_TRUE(session::pollUntil(10s, 20ms, [&] {
            return hasState("_NET_WM_STATE_FULLSCREEN");
        })) << "the manager did not mark the window full-screen";
        EXPECT_TRUE(x->managerRunning()) << "the running manager's check window is no longer named";
    }
    // Read off the screen where there is one, so anything drawn over the picture shows.
    expectPictureMovesOn();

    desktop->movePointer(screenWidth / 3, screenHeight / 3);
    EXPECT_FALSE(pointerVisible(x->cursorImage())) << "a pointer shows over the window";

    x->watchTitle(window);
    const auto title = x->waitForTitleChange(window, 10s);
    ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
    EXPECT_TRUE(session::frameRateInTitle(*title).has_value()) << "not N.N FPS: " << *title;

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
    readRefreshIndex();
    x->requestManagerClose(window);
    expectEnding(0, 10s);
}

const session::Environment SOFTPIPE = {{"GALLIUM_DRIVER", "softpipe"}};
const ScreenCase OPENBOX{"Openbox", Manager::Openbox, 1024, 768, 24, {}, true, false};
const ScreenCase I3{"I3", Manager::I3, 1024, 768, 24, {}, true, false};
const ScreenCase MUTTER{"Mutter", Manager::Mutter, 1024, 768, 24, {}, true, false};
// The Wayland sessions' Xwayland servers are rootless, as Weston's is.
const ScreenCase GNOME_WAYLAND{
    "GnomeWayland", Manager::MutterWayland, 1024, 768, 24, {}, true, true};
const ScreenCase KDE_WAYLAND{"KdeWayland", Manager::KwinWayland, 1024, 768, 24, {}, true, true};

std::string caseName(const testing::TestParamInfo<ScreenCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, OnScreen,
    testing::Values(ScreenCase{"NoManager", Manager::None, 1024, 768, 24, {}, false, false},
                    OPENBOX, I3, MUTTER,
                    ScreenCase{"WestonXwayland", Manager::Weston, 1024, 768, 24, {}, true, true},
                    GNOME_WAYLAND, KDE_WAYLAND),
    caseName);

// Weston's X window manager lists no _NET_CLOSE_WINDOW, and without a manager there is none.
INSTANTIATE_TEST_SUITE_P(Managers, ClosedByTheManager,
                         testing::Values(OPENBOX, I3, MUTTER, GNOME_WAYLAND, KDE_WAYLAND),
                         caseName);

INSTANTIATE_TEST_SUITE_P(
    Screens, OnScreen,
    testing::Values(ScreenCase{"FullHd", Manager::None, 1920, 1080, 24, {}, false, false},
                    ScreenCase{"Laptop1366x768", Manager::None, 1366, 768, 24, {}, false, false},
                    ScreenCase{
                        "Portrait1080x1920", Manager::None, 1080, 1920, 24, {}, false, false},
                    ScreenCase{"Uhd3840x2160", Manager::None, 3840, 2160, 24, {}, false, false},
                    ScreenCase{"Depth16", Manager::None, 1024, 768, 16, {}, false, false}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Drivers, OnScreen,
                         testing::Values(ScreenCase{"Softpipe", Manager::None, 1024, 768, 24,
                                                    SOFTPIPE, false, false}),
                         caseName);

// A manager that crashed leaves the root naming its destroyed check window; the program must
// start all the same, as it would with no manager, without an X error.
class AfterACrashedManager : public ProgramOnScreen {
  protected:
    AfterACrashedManager() : ProgramOnScreen(1024, 768), desktop(Manager::Openbox, 1024, 768) {}
    std::string displayName() const override { return desktop.name(); }
    session::Desktop desktop;
};

TEST_F(AfterACrashedManager, StartsAsWithoutAManagerAndEndsWithZero) {
    desktop.killManager();
    ASSERT_TRUE(xprobe::Connection(desktop.name()).managerRunning())
        << "the killed manager left nothing behind to test with";
    start();
    EXPECT_TRUE(session::pollUntil(10s, 20ms, [&] {
        const xprobe::Geometry g = x->geometry(window);
        return g.x == 0 && g.y == 0 && g.width == screenWidth && g.height == screenHeight;
    })) << "the window is not at 0,0 at the screen's size";
    expectPictureMovesOn();
    x->pressKey(XK_Escape);
    expectEnding(0, 10s);
    EXPECT_EQ(program->standardError(), "");
}

// At 8 bits Xvfb offers no GLX; the toolkit says so and ends the program.
TEST(EightBitScreen, EndsWithTheToolkitsOneLineAndStatusOne) {
    session::VirtualDisplay display(1024, 768, 8);
    const auto program = session::startProgram(display);
    expectExit(*program, 1, 10s);
    const std::string error = program->standardError();
    expectOneLine(error);
    EXPECT_NE(error.find("OpenGL GLX extension not supported"), std::string::npos) << error;
}

} // namespace
