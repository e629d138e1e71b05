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
        startDesktopOrSkip(
            desktop, kind.name,
            {.width = GetParam().width, .height = GetParam().height, .depth = GetParam().depth});
        if (IsSkipped()) {
            return;
        }
        if (!desktop->inputNote().empty()) {
            std::cout << desktop->inputNote() << std::endl;
        }
    }
    // Weston's panel, across the top of its output.
    static constexpr int PANEL = 32;
    // The share of the output's pixels in rows `top` to `bottom` (not included), where the
    // window at `placed` shows, that are the window's picture: the texel under each of one
    // refresh. Read again until it is all of them or `within` has passed, since Weston fades
    // its output in as it starts. `seen` says, of the last read, which refresh the output
    // showed best and which the window's own picture showed before and after it.
    double shownExactly(const xprobe::Geometry& placed, int top, int bottom, std::string& seen,
                        std::chrono::milliseconds within = 10s) {
        double share = 0.0;
        harness::pollUntil(within, 200ms, [&] {
            const auto before = readRefreshIndex();
            const xprobe::Capture output = desktop->readOutput();
            const auto after = readRefreshIndex();
            const int left = std::max(0, placed.x);
            const int right = std::min(output.width, placed.x + placed.width);
            const int from = std::max(top, placed.y);
            const int to = std::min({bottom, output.height, placed.y + placed.height});
            if (!before || !after || left >= right || from >= to) {
                return false;
            }
            xprobe::Capture shown;
            shown.left = left - placed.x;
            shown.top = from - placed.y;
            shown.width = right - left;
            shown.height = to - from;
            for (int row = from; row < to; ++row) {
                for (int column = left; column < right; ++column) {
                    shown.pixels.push_back(output.at(column, row));
                }
            }
            const picture::Sharpness best =
                picture::sharpness(shown, *before > 4 ? *before - 4 : 0, *after + 4, 1.0 / 256,
                                   placed.width, placed.height);
            share = best.exactShare;
            seen = "the window at " + std::to_string(placed.x) + "," + std::to_string(placed.y) +
                   ", the output nearest refresh " + std::to_string(best.refresh) +
                   ", the window's picture at " + std::to_string(*before) + " to " +
                   std::to_string(*after);
            return share == 1.0;
        });
        return share;
    }
    // Below Weston's panel, every pixel of the output where the window shows is its picture.
    void expectWindowShownExactlyBelowPanel(const xprobe::Geometry& placed) {
        std::string seen;
        const double share = shownExactly(placed, PANEL, screenHeight, seen);
        EXPECT_EQ(share, 1.0)
            << "below the panel, " << share * 100
            << " % of the output's pixels where the window shows are its picture (" << seen << ")";
        std::cout << "below Weston's panel: " << seen << std::endl;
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

    // And off the compositor's own output, as its users' screenshot tools read it, once the
    // pointer has moved over the window as a user's hand does: the whole output is the picture,
    // every pixel the nearest texel, with nothing over it (the compositor's pointer too), no
    // offset and no filter, and it moves on.
    if (desktop->readsOutput() && !knownFault) {
        const auto panelShare = [&] {
            std::string seen;
            return shownExactly(placed, 0, PANEL, seen);
        };
        knownFault = westonPanelFault(*desktop, panelShare, PANEL);
    }
    const bool westonFault = knownFault.has_value();
    if (desktop->readsOutput() && westonFault) {
        // Where Weston's known fault put the window off the origin, or its panel over it, what
        // shows of it below the panel must still be its picture, pixel for pixel.
        expectWindowShownExactlyBelowPanel(placed);
    } else if (desktop->readsOutput()) {
        fromOutput = true;
        expectPictureMovesOn();
        fromOutput = false;
    }
    if (kind.rootless && !desktop->readsOutput()) {
        std::cout << kind.name
                  << ": the compositor's own output is not checked here: " << desktop->outputNote()
                  << std::endl;
    }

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

INSTANTIATE_TEST_SUITE_P(Desktops, OnScreen, testing::ValuesIn(everyDesktop(false)),
                         caseName<ScreenCase>);
INSTANTIATE_TEST_SUITE_P(Managers, ClosedByTheManager, testing::ValuesIn(everyDesktop(true)),
                         caseName<ScreenCase>);

INSTANTIATE_TEST_SUITE_P(
    Screens, OnScreen,
    testing::Values(
        ScreenCase{.name = "FullHd", .desktop = "NoManager", .width = 1920, .height = 1080},
        ScreenCase{.name = "Laptop1366x768", .desktop = "NoManager", .width = 1366},
        ScreenCase{
            .name = "Portrait1080x1920", .desktop = "NoManager", .width = 1080, .height = 1920},
        ScreenCase{.name = "Uhd3840x2160", .desktop = "NoManager", .width = 3840, .height = 2160},
        ScreenCase{.name = "Depth16", .desktop = "NoManager", .depth = 16}),
    caseName<ScreenCase>);

INSTANTIATE_TEST_SUITE_P(Drivers, OnScreen,
                         testing::Values(ScreenCase{
                             .name = "Softpipe",
                             .desktop = "NoManager",
                             .environment = {{"GALLIUM_DRIVER", "softpipe"}}}),
                         caseName<ScreenCase>);

// A desk whose outputs its user scaled, as a laptop at 125 % or a television at 200 %: what the
// compositor shows of the program's window, drawn at the smaller screen that its Xwayland has.
struct ScaledCase {
    const char* name;
    const char* desktop;
    double scale;
    // KDE's choice for X programs: scaled by the system, or applying the scaling themselves.
    bool programsScaleThemselves;
    // What docs/desktops.md says the compositor does at this scale: shows every texel exactly,
    // or softens the blocks' edges (a linear filter on the window); and fills the whole output,
    // or leaves margins at its edges of at most this many pixels, which the window's size in
    // whole logical pixels falls short of.
    bool softened;
    int margin = 0;
    // The monitor's size, where the desk makes its own (GNOME offers scales by the monitor's
    // size: none but 100 % at 1280 x 720).
    int width = harness::HEADLESS_WIDTH;
    int height = harness::HEADLESS_HEIGHT;
};

void PrintTo(const ScaledCase& scaled, std::ostream* out) {
    *out << scaled.name;
}

class ScaledOutput : public ProgramOnDesktop, public testing::WithParamInterface<ScaledCase> {
  protected:
    ScaledOutput() : ProgramOnDesktop(GetParam().width, GetParam().height) { contentsOnly = true; }
    void SetUp() override {
        startDesktopOrSkip(desktop, GetParam().desktop,
                           {.width = screenWidth,
                            .height = screenHeight,
                            .scale = GetParam().scale,
                            .programsScaleThemselves = GetParam().programsScaleThemselves});
        if (IsSkipped()) {
            return;
        }
        if (!desktop->readsOutput()) {
            GTEST_SKIP() << desktop->outputNote();
        }
        const xprobe::Connection screen(desktop->display());
        screenWidth = screen.screenWidth();
        screenHeight = screen.screenHeight();
    }
};

TEST_P(ScaledOutput, FillsTheOutputAndMovesOnAsSharpAsTheDocSays) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<std::uint32_t> shown = readRefreshIndex();
    ASSERT_TRUE(shown.has_value());
    // The compositor may show a frame or two of the window on its way to full screen first,
    // for longer on a loaded machine while it settles at the new scale.
    xprobe::Capture first;
    picture::Margins margins;
    harness::pollUntil(30s, 100ms, [&] {
        shown = readRefreshIndex();
        first = desktop->readOutput();
        margins = picture::margins(first);
        return margins.widest() <= GetParam().margin;
    });
    ASSERT_TRUE(shown.has_value());
    // Kept beside the test's log, to look at what the compositor showed.
    xprobe::writePng(std::string(GetParam().name) + "-output.png", first);
    // The output's own pixels (but for a row that a reader may round away), whatever size the
    // window has at this scale.
    EXPECT_NEAR(first.width, desktop->outputWidth(), 1) << "not the output's own pixels";
    EXPECT_NEAR(first.height, desktop->outputHeight(), 1) << "not the output's own pixels";
    std::cout << "margins without the static: " << margins.top << " at the top, " << margins.bottom
              << " at the bottom, " << margins.left << " on the left, " << margins.right
              << " on the right" << std::endl;
    if (GetParam().margin == 0) {
        EXPECT_EQ(margins.widest(), 0) << "the static does not fill the output";
    } else {
        EXPECT_LE(margins.widest(), GetParam().margin)
            << "wider margins than docs/desktops.md names";
        if (margins.widest() == 0) {
            std::cout << desktop->version() << " fills the whole output, where docs/desktops.md "
                      << "says it leaves margins" << std::endl;
        }
    }
    // A block edge may fall anywhere within the window's pixel that a compositor stretched
    // over several of the output's.
    const double slack = 0.5 * first.width / screenWidth + 1.0 / 256;
    // The refresh that the output shows came after the one read before it, and not much after
    // the one the window shows now; a compositor may be a refresh or two behind.
    auto later = readRefreshIndex();
    ASSERT_TRUE(later.has_value());
    picture::Sharpness sharp =
        picture::sharpness(first, *shown > 4 ? *shown - 4 : 0, *later + 4, slack);
    // Where the doc says every texel is exact, a capture that is not may be one of those frames
    // on the way, and is read again for a while; a compositor that filters stays inexact.
    if (!GetParam().softened && sharp.exactShare != 1.0) {
        harness::pollUntil(20s, 100ms, [&] {
            shown = readRefreshIndex();
            first = desktop->readOutput();
            later = readRefreshIndex();
            if (!shown || !later) {
                return true;
            }
            sharp = picture::sharpness(first, *shown > 4 ? *shown - 4 : 0, *later + 4, slack);
            return sharp.exactShare == 1.0;
        });
        ASSERT_TRUE(shown.has_value() && later.has_value());
    }

    x->watchTitle(window);
    const auto title = x->waitForTitleChange(window, 10s);
    ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
    const auto rate = harness::frameRateInTitle(*title);
    EXPECT_TRUE(rate.has_value()) << "not N.N FPS: " << *title;

    const bool exact = sharp.exactShare == 1.0;
    std::cout << desktop->version() << " at " << GetParam().scale * 100 << " %: window "
              << screenWidth << " x " << screenHeight << " on an output of " << first.width << " x "
              << first.height << "; " << sharp.exactShare * 100
              << " % of its pixels exact texels of refresh " << sharp.refresh << "; " << *title
              << std::endl;
    RecordProperty("exact_share", std::to_string(sharp.exactShare));
    if (!GetParam().softened) {
        EXPECT_TRUE(exact) << desktop->version() << " softens the static at "
                           << GetParam().scale * 100
                           << " %, which docs/desktops.md does not say: " << sharp.exactShare * 100
                           << " % of pixels exact";
    } else if (exact) {
        std::cout << desktop->version() << " shows every texel exactly, where docs/desktops.md "
                  << "says it softens them" << std::endl;
    } else {
        std::cout << desktop->version() << " softens the static at " << GetParam().scale * 100
                  << " %, as docs/desktops.md says: a linear filter on the window" << std::endl;
    }

    // It moves on, as the compositor shows it: a later refresh explains the output about as well
    // as the first did, which a pointer or a fade over a frozen picture does not.
    picture::Sharpness next;
    const bool moved = harness::pollUntil(15s, 100ms, [&] {
        const auto before = readRefreshIndex();
        const xprobe::Capture output = desktop->readOutput();
        const auto after = readRefreshIndex();
        if (!before || !after) {
            return false;
        }
        const std::uint32_t from = std::max(sharp.refresh + 1, *before > 4 ? *before - 4 : 0);
        if (from > *after + 4) {
            return false;
        }
        next = picture::sharpness(output, from, *after + 4, slack);
        return next.exactShare >= sharp.exactShare / 2;
    });
    EXPECT_TRUE(moved) << "the output shows no refresh after " << sharp.refresh
                       << " as well as it showed that one (" << sharp.exactShare * 100
                       << " % exact): the best later one, refresh " << next.refresh << ", "
                       << next.exactShare * 100 << " %";
    expectEscapeEndsCleanly([&](unsigned long key) { desktop->pressKey(key); });
}

INSTANTIATE_TEST_SUITE_P(
    Scalings, ScaledOutput,
    testing::Values(ScaledCase{"Labwc125", "Labwc", 1.25, false, true},
                    ScaledCase{"Labwc150", "Labwc", 1.5, false, true},
                    ScaledCase{"Labwc175", "Labwc", 1.75, false, true, 1},
                    ScaledCase{"Labwc200", "Labwc", 2, false, true},
                    ScaledCase{"Cage125", "Cage", 1.25, false, true},
                    ScaledCase{"Cage150", "Cage", 1.5, false, true},
                    ScaledCase{"Cage175", "Cage", 1.75, false, true, 1},
                    ScaledCase{"Cage200", "Cage", 2, false, true},
                    ScaledCase{"Gnome125", "GnomeWayland", 1.25, false, true, 0, 1920, 1080},
                    ScaledCase{"Gnome150", "GnomeWayland", 1.5, false, true, 0, 1920, 1080},
                    ScaledCase{"Gnome175", "GnomeWayland", 1.75, false, true, 1, 1920, 1080},
                    ScaledCase{"Gnome200", "GnomeWayland", 2, false, false, 0, 1920, 1080},
                    ScaledCase{"Kde125", "KdeWayland", 1.25, false, true},
                    ScaledCase{"Kde150", "KdeWayland", 1.5, false, true},
                    ScaledCase{"Kde175", "KdeWayland", 1.75, false, true},
                    ScaledCase{"Kde200", "KdeWayland", 2, false, true},
                    ScaledCase{"Kde125ScalingThemselves", "KdeWayland", 1.25, true, false},
                    ScaledCase{"Kde150ScalingThemselves", "KdeWayland", 1.5, true, false},
                    ScaledCase{"Kde175ScalingThemselves", "KdeWayland", 1.75, true, false},
                    ScaledCase{"Kde200ScalingThemselves", "KdeWayland", 2, true, false}),
    caseName<ScaledCase>);

// A manager that crashed leaves the root naming its destroyed check window; the program must
// start all the same, as it would with no manager, without an X error.
class AfterACrashedManager : public ProgramOnDesktop {
  protected:
    AfterACrashedManager() : ProgramOnDesktop(1024, 768) {}
    void SetUp() override { desktop = harness::startDesktop("Openbox"); }
};

TEST_F(AfterACrashedManager, StartsAsWithoutAManagerAndEndsWithZero) {
    desktop->killManager();
    ASSERT_TRUE(xprobe::Connection(desktop->display()).managerRunning())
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
        {"GnomeWayland", {.monitors = 2, .scale = 2}, "scale for several outputs"},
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
