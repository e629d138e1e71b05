// The Windows screensaver, tessavin.scr, under wine on an X server of the test's own, with each
// switch that Windows gives it: /s across the whole virtual screen (one monitor, and two on
// Xorg's dummy driver), every pixel the nearest texel of one refresh, ended with 0 by a key, a
// click or a move of the pointer and not by a move of one pixel; /p inside a window of the
// suite's own stand-in for the Screen Saver Settings preview box, as a child of it, ended with
// its parent; /c's dialog; and switches it cannot follow, said with status 1.
#include "known_faults.h"
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int MONITOR_WIDTH = 1024;
constexpr int MONITOR_HEIGHT = 768;

// A Windows program under wine on `display`, in a session of its own (tests/wine_launch.sh).
std::unique_ptr<harness::Process> underWine(const std::string& display, const std::string& program,
                                            const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {WINE_LAUNCH_SCRIPT, WINE_PATH, program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return std::make_unique<harness::Process>("bash", words,
                                              harness::Environment{{"DISPLAY", display}});
}

// The static shows in what `read` gives, exact, and a later refresh follows.
template <typename Read>
void expectMovingStatic(Read read, harness::Process& saver, const std::string& where) {
    std::string seen = "nothing";
    std::optional<std::uint32_t> first;
    const harness::Deadline deadline(60s);
    harness::pollUntil(deadline, 100ms, [&] {
        first = refreshIn(read(), seen);
        return first.has_value() || !saver.running();
    });
    ASSERT_TRUE(first.has_value())
        << "no refresh's picture showed " << where << "; the last read was " << seen
        << "; the saver " << (saver.running() ? "still runs" : "ended: " + saver.errorTail(5));
    std::optional<std::uint32_t> later;
    EXPECT_TRUE(harness::pollUntil(deadline, 100ms,
                                   [&] {
                                       later = refreshIn(read(), seen);
                                       return later && *later > *first;
                                   }))
        << "the picture did not move on from refresh " << *first << " " << where;
}

// The stand-in for the Screen Saver Settings dialog under wine, keeping its window for `seconds`:
// with the .scr in it, by the Windows path that wine gives the host's files, or with its own
// reference child.
std::unique_ptr<harness::Process> previewHost(const std::string& display, const std::string& what,
                                              int seconds) {
    return underWine(display, TESSAVIN_PREVIEW_HOST, {what, std::to_string(seconds)});
}

// The part of the screen where the host says that its child is; fails the test without one.
xprobe::Geometry childPlace(harness::Process& host, const std::string& child) {
    std::smatch place;
    const std::regex where(child +
                           " in the host's window at (-?[0-9]+),(-?[0-9]+), ([0-9]+)x([0-9]+)");
    std::string said;
    const bool found =
        harness::pollUntil(60s, 100ms,
                           [&] {
                               said = host.standardOutput();
                               return std::regex_search(said, place, where) || !host.running();
                           }) &&
        !place.empty();
    EXPECT_TRUE(found) << "the host saw no " << child << " in its window: " << said
                       << host.errorTail(5);
    if (!found) {
        return {};
    }
    return {std::stoi(place[1]), std::stoi(place[2]), std::stoi(place[3]), std::stoi(place[4])};
}

xprobe::Capture partOfScreen(xprobe::Connection& x, const xprobe::Geometry& box) {
    const xprobe::Capture screen = x.captureScreen();
    xprobe::Capture part;
    part.width = part.windowWidth = box.width;
    part.height = part.windowHeight = box.height;
    for (int row = 0; row < box.height; ++row) {
        for (int column = 0; column < box.width; ++column) {
            part.pixels.push_back(screen.at(box.x + column, box.y + row));
        }
    }
    return part;
}

// Whether every pixel of `part` is the colour `rgb`.
bool allOf(const xprobe::Capture& part, std::uint32_t rgb) {
    return std::all_of(part.pixels.begin(), part.pixels.end(),
                       [rgb](std::uint32_t pixel) { return (pixel & 0xFFFFFF) == rgb; });
}

// Whether wine shows a window across every monitor: the host's own white cover of the virtual
// screen, once it shows on the first monitor, is white over all of them.
bool wineCoversEveryMonitor(const std::string& display, xprobe::Connection& x) {
    const auto host = previewHost(display, "--cover", 5);
    const xprobe::Geometry first{0, 0, MONITOR_WIDTH, MONITOR_HEIGHT};
    const bool shown =
        harness::pollUntil(
            30s, 100ms,
            [&] { return allOf(partOfScreen(x, first), 0xFFFFFF) || !host->running(); }) &&
        host->running();
    EXPECT_TRUE(shown) << "the host's cover did not show: " << host->standardOutput()
                       << host->errorTail(5);
    // Wine maps it whole at once: a second monitor not white by now stays so.
    const bool covered =
        shown && harness::pollUntil(2s, 100ms, [&] { return allOf(x.captureScreen(), 0xFFFFFF); });
    expectExit(*host, 0, 60s);
    return covered;
}

// How the user ends the full-screen saver.
enum class Ending { Key, Click, Move };

struct FullScreenCase {
    const char* name;
    bool twoMonitors;
    Ending ending;
};

void PrintTo(const FullScreenCase& saver, std::ostream* out) {
    *out << saver.name;
}

class FullScreenSaver : public testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreenSaver, CoversEveryMonitorAndEndsAsWindowsSaversEnd) {
    std::unique_ptr<harness::XServer> server;
    if (GetParam().twoMonitors) {
        if (geteuid() != 0) {
            GTEST_SKIP() << "Xorg with the dummy driver starts only as root here";
        }
        server = harness::twoDummyMonitors();
    } else {
        server = std::make_unique<harness::Xvfb>(MONITOR_WIDTH, MONITOR_HEIGHT);
    }
    xprobe::Connection x(server->name());
    const int width = x.screenWidth();
    ASSERT_EQ(width, (GetParam().twoMonitors ? 2 : 1) * MONITOR_WIDTH);
    std::optional<std::string> knownFault;
    if (GetParam().twoMonitors) {
        knownFault = wineVirtualScreenFault(wineCoversEveryMonitor(server->name(), x), WINE_PATH);
        if (HasFailure()) {
            return;
        }
    }
    // Where the pointer rests as the saver starts.
    x.movePointer(300, 300);
    const auto saver = underWine(server->name(), TESSAVIN_WINDOWS_SCR, {"/s"});
    if (knownFault) {
        // Wine shows a part of the picture alone, which is no refresh of its own: the saver
        // runs, and it ends as it should.
        EXPECT_TRUE(harness::holdsFor(5s, 100ms, [&] { return saver->running(); }))
            << saver->errorTail(5);
    } else {
        expectMovingStatic([&] { return x.captureScreen(); }, *saver, "over the whole screen");
        if (HasFatalFailure()) {
            return;
        }
    }
    // A mouse brushed, or one that jitters: the static stays.
    x.movePointer(301, 300);
    EXPECT_TRUE(harness::holdsFor(2s, 50ms, [&] { return saver->running(); }))
        << "a move of one pixel ended the saver";
    switch (GetParam().ending) {
    case Ending::Key:
        x.pressKey(XK_space);
        break;
    case Ending::Click:
        x.click(1);
        break;
    case Ending::Move:
        x.movePointer(360, 340);
        break;
    }
    expectExit(*saver, 0, 30s);
    skipForKnownFault(knownFault);
}

INSTANTIATE_TEST_SUITE_P(Endings, FullScreenSaver,
                         testing::Values(FullScreenCase{"OneMonitorKey", false, Ending::Key},
                                         FullScreenCase{"OneMonitorClick", false, Ending::Click},
                                         FullScreenCase{"OneMonitorMove", false, Ending::Move},
                                         FullScreenCase{"TwoMonitorsMove", true, Ending::Move}),
                         caseName<FullScreenCase>);

// Whether wine shows OpenGL drawing in a child window at all: the host's own child, cleared to
// mid grey on every frame, shows grey all over.
bool wineShowsOpenGlInAChild(const std::string& display, xprobe::Connection& x) {
    const auto host = previewHost(display, "--reference", 10);
    const xprobe::Geometry box = childPlace(*host, "reference");
    bool shown = false;
    if (box.width > 0) {
        shown = harness::pollUntil(
                    10s, 100ms,
                    [&] { return allOf(partOfScreen(x, box), 0x808080) || !host->running(); }) &&
                host->running();
    }
    expectExit(*host, 0, 60s);
    return shown;
}

// The preview: inside the stand-in's window, as its child, and gone with it.
TEST(PreviewSaver, DrawsAsAChildOfTheSettingsWindowAndEndsWithIt) {
    harness::Xvfb display(MONITOR_WIDTH, MONITOR_HEIGHT);
    xprobe::Connection x(display.name());
    const std::optional<std::string> knownFault =
        wineChildOpenGlFault(wineShowsOpenGlInAChild(display.name(), x), WINE_PATH);
    if (HasFailure()) {
        return;
    }
    // Long enough for the static to come and move on, where it can show.
    const auto host =
        previewHost(display.name(), std::string("Z:") + TESSAVIN_WINDOWS_SCR, knownFault ? 8 : 20);
    const xprobe::Geometry box = childPlace(*host, "preview");
    if (box.width == 0) {
        return;
    }
    if (knownFault) {
        // Nothing of it can show; the saver still runs in the box as long as the host does.
        EXPECT_TRUE(harness::holdsFor(5s, 100ms, [&] { return host->running(); }))
            << host->standardOutput() << host->errorTail(5);
    } else {
        expectMovingStatic([&] { return partOfScreen(x, box); }, *host, "in the preview box");
    }
    expectExit(*host, 0, 60s);
    EXPECT_NE(host->standardOutput().find("the saver ended with 0"), std::string::npos)
        << host->standardOutput();
    skipForKnownFault(knownFault);
}

// The dialog that /c, or no switch, shows: found by its title, closed with Enter, and the
// message with it for a switch that the saver cannot follow.
struct DialogCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Its line on stderr, where it fails, ended as Windows ends a line of text.
    const char* said;
};

void PrintTo(const DialogCase& dialog, std::ostream* out) {
    *out << dialog.name;
}

class SaverDialog : public testing::TestWithParam<DialogCase> {};

TEST_P(SaverDialog, ShowsOneAndEndsWhenItIsClosed) {
    harness::Xvfb display(MONITOR_WIDTH, MONITOR_HEIGHT);
    xprobe::Connection x(display.name());
    const auto saver = underWine(display.name(), TESSAVIN_WINDOWS_SCR, GetParam().arguments);
    xprobe::Window dialog = 0;
    ASSERT_TRUE(harness::pollUntil(60s, 100ms,
                                   [&] {
                                       dialog = x.findTitledWindow();
                                       return dialog != 0 || !saver->running();
                                   }) &&
                dialog != 0)
        << "no dialog came; the saver " << harness::howItEnded(saver->waitFor(0ms), 0s) << ": "
        << saver->errorTail(5) << "; wine's start said: \"" << saver->standardOutput() << "\"";
    const xprobe::Geometry box = x.geometry(dialog);
    EXPECT_LT(box.width, MONITOR_WIDTH / 2) << "the dialog is " << box;
    // Held until it is closed.
    EXPECT_TRUE(harness::holdsFor(1s, 50ms, [&] { return saver->running(); }));
    // No window manager gives it the focus here: the keyboard's goes where the pointer is.
    x.movePointer(box.x + box.width / 2, box.y + box.height / 2);
    x.pressKey(XK_Return);
    expectExit(*saver, GetParam().status, 30s);
    const std::string said = GetParam().said;
    EXPECT_EQ(saver->standardError(), said.empty() ? "" : "tessavin: " + said + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SaverDialog,
    testing::Values(
        DialogCase{"Settings", {"/c"}, 0, ""}, DialogCase{"NoSwitch", {}, 0, ""},
        DialogCase{"PreviewWithoutAHandle",
                   {"/p"},
                   1,
                   "/p takes the handle of the window to show the preview in"},
        DialogCase{"PreviewOfNoWindow", {"/p", "123456"}, 1, "/p names no window: 123456"},
        DialogCase{
            "UnknownSwitch", {"/x"}, 1, "the screensaver takes /s, /p HWND or /c, not \"/x\""}),
    caseName<DialogCase>);

} // namespace
