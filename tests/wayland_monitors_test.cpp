// The program on a Wayland session of two outputs side by side: it goes full-screen on the one
// with the pointer, as the compositor places it.
#include "running_program.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr int MONITOR_WIDTH = 1024;
constexpr int MONITOR_HEIGHT = 768;

// A Wayland session with two outputs of its own side by side, which its Xwayland shows as
// XWAYLAND0 and XWAYLAND1. The pointer is moved through the compositor, as a user's mouse is.
class WaylandDesk : public ProgramOnDesktop, public testing::WithParamInterface<DesktopCase> {
  protected:
    WaylandDesk() : ProgramOnDesktop(MONITOR_WIDTH, MONITOR_HEIGHT) { contentsOnly = true; }
    void SetUp() override {
        startDesktopOrSkip(desktop, GetParam().desktop,
                           {.width = MONITOR_WIDTH, .height = MONITOR_HEIGHT, .monitors = 2});
    }
};

TEST_P(WaylandDesk, GoesFullScreenOnTheMonitorWithThePointer) {
    xprobe::Connection desk(desktop->display());
    const auto monitors = desk.monitors();
    ASSERT_EQ(monitors.size(), 2u) << "the session does not show two monitors";
    // The second monitor first: a compositor that ignores the pointer puts a new window on the
    // first, and that must fail.
    for (auto monitor = monitors.rbegin(); monitor != monitors.rend(); ++monitor) {
        SCOPED_TRACE(monitor->name);
        desktop->movePointer(monitor->area.x + monitor->area.width / 2,
                             monitor->area.y + monitor->area.height / 2);
        start();
        EXPECT_TRUE(
            harness::pollUntil(10s, 20ms, [&] { return x->geometry(window) == monitor->area; }))
            << "at " << x->geometry(window) << ", not on " << monitor->name << " at "
            << monitor->area;
        EXPECT_TRUE(markedFullScreen()) << "the compositor did not mark the window full-screen";
        expectPictureMovesOn();
        expectEscapeEndsCleanly([&](unsigned long key) { desktop->pressKey(key); });
    }
}

INSTANTIATE_TEST_SUITE_P(TwoMonitors, WaylandDesk,
                         testing::Values(DesktopCase{"GnomeWaylandPointer", "GnomeWayland"},
                                         DesktopCase{"KdeWaylandPointer", "KdeWayland"}),
                         caseName<DesktopCase>);

} // namespace
