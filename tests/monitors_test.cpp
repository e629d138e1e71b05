// The program on a desk of two monitors side by side (Xorg's dummy driver, DUMMY0 and DUMMY1):
// which monitor a manager gives it, the whole screen where no manager runs, a monitor switched
// off under it, and a screen saver that must not come on while it runs. Xorg starts only as
// root, so these run as root.
#include "known_faults.h"
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace {

constexpr int MONITOR_WIDTH = 1024;
constexpr int MONITOR_HEIGHT = 768;

class Desk : public ProgramOnDesktop {
  protected:
    Desk(const char* kind, int width, int height)
        : ProgramOnDesktop(width, height), kind_(harness::desktopKind(kind)) {}
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "Xorg with the dummy driver starts only as root here";
        }
        skipWhereUnavailable(kind_.name);
        if (IsSkipped()) {
            return;
        }
        desktop = harness::startDesktopOn(kind_.name, harness::twoDummyMonitors());
    }

    bool showsAt(const xprobe::Geometry& area) {
        return harness::pollUntil(10s, 20ms, [&] { return x->geometry(window) == area; });
    }
    // Typed keys reach the window only once a manager has given it the focus; without one
    // they go to the window under the pointer.
    void endWithEscape() {
        if (kind_.marksFullScreen) {
            EXPECT_TRUE(harness::pollUntil(10s, 20ms, [&] { return x->hasFocus(window); }))
                << "the window never got the focus";
        }
        expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
    }

  private:
    // A copy of the table's row.
    const harness::DesktopKind kind_;
};

// How the user points a manager at a monitor before starting the program.
enum class Choice { Pointer, FocusedOutput };

struct ManagedCase {
    const char* name;
    const char* desktop;
    Choice choice;
};

void PrintTo(const ManagedCase& desk, std::ostream* out) {
    *out << desk.name;
}

class ManagedDesk : public Desk, public testing::WithParamInterface<ManagedCase> {
  protected:
    ManagedDesk() : Desk(GetParam().desktop, MONITOR_WIDTH, MONITOR_HEIGHT) {}
};

// Each monitor in turn: the window goes full-screen where the manager puts new windows.
TEST_P(ManagedDesk, GoesFullScreenOnTheMonitorTheManagerChooses) {
    xprobe::Connection desk(desktop->display());
    const auto monitors = desk.monitors();
    ASSERT_EQ(monitors.size(), 2u) << "the desk does not show two monitors";
    std::optional<std::string> knownFault;
    for (const auto& monitor : monitors) {
        SCOPED_TRACE(monitor.name);
        if (GetParam().choice == Choice::Pointer) {
            desk.movePointer(monitor.area.x + monitor.area.width / 2,
                             monitor.area.y + monitor.area.height / 2);
        } else {
            harness::runOn(desktop->display(), {"i3-msg", "-q", "focus", "output", monitor.name});
        }
        start();
        if (!showsAt(monitor.area)) {
            const xprobe::Geometry shown = x->geometry(window);
            const auto fault = mutterFramePlacementFault(*desktop, window, monitor, shown);
            if (fault) {
                knownFault = fault;
            } else {
                ADD_FAILURE() << "at " << shown << ", not on " << monitor.name << " at "
                              << monitor.area;
            }
        }
        EXPECT_TRUE(markedFullScreen()) << "the manager did not mark the window full-screen";
        expectPictureMovesOn();
        endWithEscape();
    }
    skipForKnownFault(knownFault);
}

INSTANTIATE_TEST_SUITE_P(
    TwoMonitors, ManagedDesk,
    testing::Values(ManagedCase{"GnomeX11Pointer", "GnomeX11", Choice::Pointer},
                    ManagedCase{"I3FocusedOutput", "I3", Choice::FocusedOutput}),
    caseName<ManagedCase>);

class BareDesk : public Desk {
  protected:
    BareDesk() : Desk("NoManager", 2 * MONITOR_WIDTH, MONITOR_HEIGHT) {}
};

// Without a manager the window covers the whole screen and follows it as monitors come and go.
TEST_F(BareDesk, SpansBothMonitorsAndFollowsTheScreenAsOneGoesAndComes) {
    start();
    EXPECT_TRUE(showsAt({0, 0, 2 * MONITOR_WIDTH, MONITOR_HEIGHT})) << "at " << x->geometry(window);
    expectPictureMovesOn();

    harness::runOn(desktop->display(),
                   {"xrandr", "--output", "DUMMY1", "--off", "--fb", "1024x768"});
    EXPECT_TRUE(showsAt({0, 0, MONITOR_WIDTH, MONITOR_HEIGHT}))
        << "at " << x->geometry(window) << " after DUMMY1 went";
    expectPictureMovesOn();

    harness::runOn(desktop->display(),
                   {"xrandr", "--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0"});
    EXPECT_TRUE(showsAt({0, 0, 2 * MONITOR_WIDTH, MONITOR_HEIGHT}))
        << "at " << x->geometry(window) << " after DUMMY1 came back";
    expectPictureMovesOn();

    endWithEscape();
}

// Unattended static must not go black: the saver stays off while the program runs and comes
// back once it has ended.
TEST_F(BareDesk, HoldsTheScreenSaverOffUntilItEnds) {
    xprobe::Connection desk(desktop->display());
    desk.setScreenSaver(2);
    start();
    // The saver would be on two seconds after the last input; five leave it every chance.
    EXPECT_TRUE(harness::holdsFor(5s, 100ms, [&] { return !desk.screenSaverOn(); }))
        << "the screen saver came on while the program ran";
    endWithEscape();
    EXPECT_TRUE(harness::pollUntil(15s, 100ms, [&] { return desk.screenSaverOn(); }))
        << "the screen saver did not come on again after the program ended";
}

} // namespace
