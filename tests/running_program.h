// The fixture for window tests: the built program running full-screen on its own Xvfb.
#pragma once

#include "harness.h"
#include "picture.h"
#include "xprobe.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

// The process ends within `within`, by exit rather than a signal, with `status`.
void expectExit(harness::Process& process, int status, std::chrono::milliseconds within = 5s);

// Ends a test that met a known fault outside the program, once it has checked everything else:
// the test reports itself skipped and names the fault. Nothing happens without one.
void skipForKnownFault(const std::optional<std::string>& fault);

// The refresh that a capture of a window of the given size shows, every pixel the nearest
// texel of it; nothing where it shows none, `seen` then saying what it showed.
std::optional<std::uint32_t> refreshIn(const xprobe::Capture& capture, std::string& seen);

// Whether a pointer image (ARGB, as XFixes gives it) has any pixel that is not transparent.
bool pointerVisible(const std::vector<unsigned long>& image);

// What a failing start must leave on stderr: exactly one line.
void expectOneLine(const std::string& text);

// Skips the test, saying why, where a desktop of `kind` cannot run here as `options` ask
// (harness::unavailable()).
void skipWhereUnavailable(const std::string& kind, const harness::DesktopOptions& options = {});

// Starts a desktop of `kind` into `desktop`, or skips the test saying why it cannot run here:
// what this machine lacks for it, or what its factory found once the desk was up
// (harness::DesktopUnavailable). From a fixture's SetUp, GoogleTest then runs no test body; a
// SetUp that goes on after it returns when the test is skipped.
void startDesktopOrSkip(std::unique_ptr<harness::Desktop>& desktop, const std::string& kind,
                        const harness::DesktopOptions& options = {});

// The code block that follows the marker line in `document` (a doc's steps, which a test then
// takes word for word); empty without one.
std::string blockAfter(const std::string& document, const std::string& marker);

// A case of a test that runs on several desktops: the name that ends the test's, and the kind
// of desktop (harness::desktopKinds()).
struct DesktopCase {
    const char* name;
    const char* desktop;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const DesktopCase& desk, std::ostream* out);

// A parameterised test's name, from its case's `name`, for INSTANTIATE_TEST_SUITE_P.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;

// The built program on a screen of the given size: started, found, read back and ended.
class ProgramOnScreen : public testing::Test {
  protected:
    ProgramOnScreen(int width, int height) : screenWidth(width), screenHeight(height) {}
    virtual std::string displayName() const = 0;
    // Before the display that subclasses own goes.
    void TearDown() override {
        x.reset();
        program.reset();
    }

    void start(const std::vector<std::string>& arguments = {},
               harness::Environment environment = {});

    // Reads the picture until it is a whole one, by `deadline`: a capture can straddle a buffer
    // swap and then shows blocks that are not flat. An emulated or sanitised program can spend
    // most of its time presenting, so this keeps trying until then before it takes that as a
    // fault; the last capture's fault is kept.
    picture::Decoded readPicture(const harness::Deadline& deadline);

    // The refresh whose picture the window shows, read within `deadline`. A capture across a
    // swap can also show flat blocks of two refreshes, split along rows, and a window not yet
    // drawn shows no refresh: both are read again until then. A picture that stays no
    // refresh's adds a failure that says what it showed last, and gives nothing.
    std::optional<std::uint32_t> readRefreshIndex(const harness::Deadline& deadline);
    std::optional<std::uint32_t> readRefreshIndex() {
        return readRefreshIndex(harness::Deadline(15s));
    }

    // A later refresh shows within 15 s, where slow drivers refresh a few times a second at
    // best, or within a minute for a program that runs through a launcher: the sanitised arm64
    // program under qemu on softpipe takes seconds a frame on a loaded machine.
    void expectPictureMovesOn();

    void expectEnding(int status, std::chrono::milliseconds within = 5s);

    // Escape, typed with `press`, ends the program with 0 within `within`, and it wrote nothing
    // on stderr; where that is the Windows toolkit's known fault, the test fails naming it.
    template <typename Press>
    void expectEscapeEndsCleanly(Press press, std::chrono::milliseconds within = 10s) {
        press(XK_Escape);
        expectEnding(0, within);
        expectNothingOnStderr();
    }
    void expectNothingOnStderr();

    // The pointer over the window is hidden, once what moved it there has reached the X server:
    // input through a compositor reaches its Xwayland in its own time.
    void expectPointerHidden(std::chrono::milliseconds within = 10s);

    // Waits until the window lies at 0,0 at the screen's size; `covered` is where it was last.
    bool coversTheScreen(xprobe::Geometry& covered, std::chrono::milliseconds within = 10s);

    // Whether the window's _NET_WM_STATE, as its manager set it, holds `state`.
    bool hasState(const std::string& state);
    // Waits (10 s at most) until the manager marks the window full-screen in its _NET_WM_STATE.
    bool markedFullScreen();

    // Other keys (q, the space bar) change nothing and the picture goes on; then Escape ends
    // the program with 0. `press` types a key the way the test's desktop takes keys.
    template <typename Press>
    void expectOnlyEscapeEnds(Press press, std::chrono::milliseconds within = 10s) {
        press(XK_q);
        press(XK_space);
        // Long enough for a key that ended it to have done so.
        ASSERT_TRUE(harness::holdsFor(500ms, 20ms, [&] { return program->running(); }))
            << "a key other than Escape ended the program";
        // Still drawing, not only still there.
        ASSERT_NO_FATAL_FAILURE(expectPictureMovesOn());
        if (HasFailure()) {
            return;
        }
        expectEscapeEndsCleanly(press, within);
    }

    // The X screen's size, which the window must take; a desk with scaled outputs learns it once
    // the desk is up.
    int screenWidth;
    int screenHeight;
    // Read the window itself rather than the screen: a rootless Xwayland has no screen image.
    bool contentsOnly = false;
    // Read the picture off the compositor's own output instead, whole (readOutput()), where
    // the test asks for it.
    bool fromOutput = false;
    xprobe::Capture lastOutput;
    virtual xprobe::Capture readOutput() { throw std::logic_error("no compositor's output here"); }
    // How the program is started: the program under test by default, or the Windows build
    // through wine, say.
    harness::Launcher launcher = harness::Launcher::fromEnvironment();
    std::unique_ptr<harness::Process> program;
    std::unique_ptr<xprobe::Connection> x;
    xprobe::Window window = 0;
};

// The program on a desktop of the test's own, which the test makes in its SetUp (so that it can
// skip first, where this machine lacks that desktop) and which goes after the program.
class ProgramOnDesktop : public ProgramOnScreen {
  protected:
    using ProgramOnScreen::ProgramOnScreen;
    void TearDown() override;
    std::string displayName() const override { return desktop->display(); }
    xprobe::Capture readOutput() override { return desktop->readOutput(); }

    std::unique_ptr<harness::Desktop> desktop;
};

// The program full-screen on a bare Xvfb of its own.
class RunningProgram : public ProgramOnScreen {
  protected:
    RunningProgram() : ProgramOnScreen(SCREEN_WIDTH, SCREEN_HEIGHT) {}
    std::string displayName() const override { return display.name(); }

    harness::Xvfb display{SCREEN_WIDTH, SCREEN_HEIGHT};
};
