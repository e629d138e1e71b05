// The fixture for window tests: the built program running full-screen on its own Xvfb.
#pragma once

#include "picture.h"
#include "session.h"
#include "xprobe.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

// The process ends within `within`, by exit rather than a signal, with `status`.
inline void expectExit(session::Process& process, int status,
                       std::chrono::milliseconds within = 5s) {
    const auto ending = process.waitFor(within);
    ASSERT_TRUE(ending.has_value()) << "the program did not end";
    EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal
                                << (ending->coreDumped ? " with a core dump" : "");
    EXPECT_EQ(ending->status, status) << "stderr: " << process.standardError();
}

// Ends a test that met a known fault outside the program, once it has checked everything else:
// the test reports itself skipped and names the fault. Nothing happens without one.
inline void skipForKnownFault(const std::optional<std::string>& fault) {
    if (fault) {
        GTEST_SKIP() << "everything else holds; known fault of " << *fault;
    }
}

// Whether a pointer image (ARGB, as XFixes gives it) has any pixel that is not transparent.
inline bool pointerVisible(const std::vector<unsigned long>& image) {
    return std::any_of(image.begin(), image.end(),
                       [](unsigned long argb) { return (argb >> 24) != 0; });
}

// What a failing start must leave on stderr: exactly one line.
inline void expectOneLine(const std::string& text) {
    ASSERT_FALSE(text.empty()) << "no message";
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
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
               session::Environment environment = {}) {
        environment.emplace("DISPLAY", displayName());
        program = launcher.start(arguments, environment);
        x = std::make_unique<xprobe::Connection>(displayName());
        // A manager that is still starting (reading its fonts, say, on a loaded machine) shows
        // the window only once it gets round to it.
        window = x->waitForTitledWindow(60s);
        ASSERT_NE(window, 0u) << "no window appeared; the program is "
                              << (program->running() ? "still running" : "gone")
                              << "; stderr: " << program->standardError();
        ASSERT_TRUE(x->waitForSize(window, screenWidth, screenHeight, 10s))
            << "the window never became full-screen";
    }

    // Reads the picture until it is a whole one: a capture can straddle a buffer swap and
    // then shows blocks that are not flat. An emulated or sanitised program can spend most of
    // its time presenting, so this keeps trying for a while before it takes that as a fault.
    picture::Decoded readPicture(std::chrono::milliseconds patience = 15s) {
        picture::Decoded decoded;
        session::pollUntil(patience, 50ms, [&] {
            const xprobe::Geometry size = x->geometry(window);
            decoded = picture::decode(contentsOnly ? x->captureContents(window)
                                                   : x->captureWindow(window),
                                      size.width, size.height);
            return decoded.fault.empty();
        });
        return decoded;
    }

    // The refresh whose picture the window shows. A capture across a swap can also show flat
    // blocks of two refreshes, split along rows, and a window not yet drawn shows no refresh:
    // both are read again, for a while; a picture that stays no refresh's fails.
    std::uint32_t readRefreshIndex() {
        constexpr std::size_t BAND = 16 * 256;
        std::string reason;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const picture::Decoded decoded = readPicture();
            if (!decoded.fault.empty()) {
                ADD_FAILURE() << decoded.fault;
                return 0;
            }
            if (const auto k = picture::refreshIndex(decoded)) {
                return *k;
            }
            const auto bottom = picture::refreshIndex(decoded, 1u << 24, BAND);
            reason = bottom && picture::everyBandIsARefresh(decoded, *bottom)
                         ? "every capture mixed two refreshes"
                         : "the picture is no refresh seed's fill";
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << reason;
        return 0;
    }

    // A later refresh shows within `timeout`: slow drivers and emulation refresh a few times a
    // second at best.
    void expectPictureMovesOn(std::chrono::milliseconds timeout = 15s) {
        const std::uint32_t first = readRefreshIndex();
        const bool movedOn = session::pollUntil(timeout, 100ms, [&] {
            return readRefreshIndex() > first || testing::Test::HasFailure();
        });
        if (!movedOn) {
            ADD_FAILURE() << "the picture did not move on from refresh " << first;
        }
    }

    void expectEnding(int status, std::chrono::milliseconds within = 5s) {
        expectExit(*program, status, within);
    }

    // Whether the window's _NET_WM_STATE, as its manager set it, holds `state`.
    bool hasState(const std::string& state) {
        const auto states = x->atomList(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // Other keys (q, the space bar) change nothing and the picture goes on; then Escape ends
    // the program with 0. `press` types a key the way the test's desktop takes keys.
    template <typename Press>
    void expectOnlyEscapeEnds(Press press, std::chrono::milliseconds within = 10s) {
        press(XK_q);
        press(XK_space);
        // Long enough for a key that ended it to have done so.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(program->running()) << "a key other than Escape ended the program";
        readRefreshIndex();
        press(XK_Escape);
        expectEnding(0, within);
    }

    const int screenWidth;
    const int screenHeight;
    // Read the window itself rather than the screen: a rootless Xwayland has no screen image.
    bool contentsOnly = false;
    // How the program is started: the program under test by default, or the Windows build
    // through wine, say.
    session::Launcher launcher = session::Launcher::fromEnvironment();
    std::unique_ptr<session::Process> program;
    std::unique_ptr<xprobe::Connection> x;
    xprobe::Window window = 0;
};

// The program full-screen on a bare Xvfb of its own.
class RunningProgram : public ProgramOnScreen {
  protected:
    RunningProgram() : ProgramOnScreen(SCREEN_WIDTH, SCREEN_HEIGHT) {}
    std::string displayName() const override { return display.name(); }

    session::VirtualDisplay display{SCREEN_WIDTH, SCREEN_HEIGHT};
};
