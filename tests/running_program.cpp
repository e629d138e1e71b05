// The window tests' fixture and checks, compiled once for every test program that uses them.
#include "running_program.h"

#include "known_faults.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

// What a wait on the program's window ends with: whether the program is still there, and what
// it wrote (a sanitiser's report, say).
std::string programState(harness::Process& program) {
    // A program found not running has already ended, so the zero wait just collects how it ended
    // and holds up no failure message.
    const std::string state =
        program.running() ? "still running"
                          : "gone (it " + harness::howItEnded(program.waitFor(0ms), 0s) + ")";
    return "the program is " + state + "; stderr: " + program.standardError();
}

} // namespace

void expectExit(harness::Process& process, int status, std::chrono::milliseconds within) {
    const auto ending = process.waitFor(within);
    // Stops before the empty optional is dereferenced below. A fatal assertion returns from this
    // function alone, so the caller carries on after it.
    ASSERT_TRUE(ending.has_value())
        << "the program did not end; stderr: " << process.standardError();
    // An ending nobody could collect has no signal or status worth comparing, so the checks below
    // are not reached.
    ASSERT_FALSE(ending->unknown) << "the program ended, but how is not known: it was no "
                                     "child of the test's any more";
    EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal
                                << (ending->coreDumped ? " with a core dump" : "");
    EXPECT_EQ(ending->status, status) << "stderr: " << process.standardError();
}

void PrintTo(const DesktopCase& desk, std::ostream* out) {
    *out << desk.name;
}

void skipForKnownFault(const std::optional<std::string>& fault) {
    if (fault) {
        // The skip returns from this helper, not from the test body, so the call belongs at a
        // test's end. A failure recorded earlier still counts: GoogleTest reports such a test as
        // failed, not skipped.
        GTEST_SKIP() << "everything else holds; known fault of " << *fault;
    }
}

std::optional<std::uint32_t> refreshIn(const xprobe::Capture& capture, std::string& seen) {
    const picture::Decoded decoded =
        picture::decode(capture, capture.windowWidth, capture.windowHeight);
    if (!decoded.fault.empty()) {
        seen = decoded.fault;
        return std::nullopt;
    }
    const auto index = picture::refreshIndex(decoded);
    seen = index ? "" : "a picture that is no refresh seed's fill";
    return index;
}

bool pointerVisible(const std::vector<unsigned long>& image) {
    // The shift drops the 24 colour bits and leaves alpha: 0xff000000 gives 255 and shows,
    // 0x00ffffff gives 0 and does not. An empty image counts as hidden.
    return std::any_of(image.begin(), image.end(),
                       [](unsigned long argb) { return (argb >> 24) != 0; });
}

void expectOneLine(const std::string& text) {
    // Needed by the next check: on an empty text size() - 1 wraps round to npos, which is also
    // what find() returns, and the two would compare equal.
    ASSERT_FALSE(text.empty()) << "no message";
    // The first newline must be the last character: "a\n" gives 1 and 1, "a\nb\n" gives 1 and 3,
    // and a text with no newline gives npos.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
}

void skipWhereUnavailable(const std::string& kind, const harness::DesktopOptions& options) {
    if (const auto missing = harness::unavailable(harness::desktopKind(kind), options)) {
        GTEST_SKIP() << *missing;
    }
}

void startDesktopOrSkip(std::unique_ptr<harness::Desktop>& desktop, const std::string& kind,
                        const harness::DesktopOptions& options) {
    skipWhereUnavailable(kind, options);
    // The skip above returned only from its own helper, so it has to be asked for here before a
    // desktop is started.
    if (testing::Test::IsSkipped()) {
        return;
    }
    try {
        desktop = harness::startDesktop(kind, options);
    } catch (const harness::DesktopUnavailable& why) {
        // Other exceptions pass through, so a desktop that breaks for another reason fails the
        // test instead of skipping it.
        GTEST_SKIP() << why.what();
    }
}

void ProgramOnScreen::start(const std::vector<std::string>& arguments,
                            harness::Environment environment) {
    // emplace leaves a DISPLAY that the caller has already set as it is, though the test's own
    // connection below still goes to displayName().
    environment.emplace("DISPLAY", displayName());
    program = launcher.start(arguments, environment);
    x = std::make_unique<xprobe::Connection>(displayName());
    // A manager that is still starting (reading its fonts, say, on a loaded machine) shows
    // the window only once it gets round to it.
    // A program that has ended shows none, and is not waited for.
    harness::pollUntil(60s, 20ms, [&] {
        window = x->findTitledWindow();
        return window != 0 || !program->running();
    });
    // Thrown, so that a test that goes on after a failed start does not drive window 0.
    if (window == 0) {
        throw std::runtime_error("no window appeared; " + programState(*program));
    }
    // An emulated program (arm64 under qemu) on a loaded machine takes its time to answer the
    // compositor's resize.
    if (!x->waitForSize(window, screenWidth, screenHeight, 30s)) {
        throw std::runtime_error("the window never became full-screen; " + programState(*program));
    }
}

picture::Decoded ProgramOnScreen::readPicture(const harness::Deadline& deadline) {
    picture::Decoded decoded;
    harness::pollUntil(deadline, 50ms, [&] {
        if (fromOutput) {
            // Kept in the fixture, beyond this read, so that readRefreshIndex() can write the last
            // output to a file when it fails.
            lastOutput = readOutput();
            decoded = picture::decode(lastOutput, lastOutput.width, lastOutput.height);
        } else {
            const xprobe::Capture capture =
                contentsOnly ? x->captureContents(window) : x->captureWindow(window);
            decoded = picture::decode(capture, capture.windowWidth, capture.windowHeight);
        }
        return decoded.fault.empty();
    });
    return decoded;
}

std::optional<std::uint32_t> ProgramOnScreen::readRefreshIndex(const harness::Deadline& deadline) {
    constexpr std::size_t BAND = 16 * 256;
    std::string seen = "no whole picture";
    std::optional<std::uint32_t> index;
    harness::pollUntil(deadline, 50ms, [&] {
        // Both polls share one deadline, so retries for a whole picture use up this loop's time
        // and do not add to it.
        const picture::Decoded decoded = readPicture(deadline);
        if (!decoded.fault.empty()) {
            seen = decoded.fault;
            return false;
        }
        index = picture::refreshIndex(decoded);
        if (!index) {
            // This affects the failure message alone; the capture is read again either way. Bands
            // that are each a refresh's, in a picture that as a whole is none, mean a swap fell in
            // mid-capture.
            const auto bottom = picture::refreshIndex(decoded, 1u << 24, BAND);
            seen = bottom && picture::everyBandIsARefresh(decoded, *bottom)
                       ? "a capture that mixed two refreshes"
                       : "a picture that is no refresh seed's fill";
        }
        return index.has_value();
    });
    if (!index) {
        std::string kept;
        if (fromOutput) {
            // What the compositor showed, to look at.
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            kept = std::string(test->name()) + "-output.png";
            // A parameterised test's name holds slashes, which would be taken for folders:
            // "Shows/Root-output.png" becomes "Shows-Root-output.png".
            std::replace(kept.begin(), kept.end(), '/', '-');
            // Emptied when the write fails, so that the message names no file that is not there.
            kept = xprobe::writePng(kept, lastOutput) ? " (the output is in " + kept + ")" : "";
        }
        ADD_FAILURE() << "no refresh's picture showed; the last read was " << seen << kept << "; "
                      << programState(*program);
    }
    return index;
}

void ProgramOnScreen::expectPictureMovesOn() {
    // One deadline covers both the first read and the wait for a later one: if the first takes 10
    // s of 15 s, 5 s are left.
    const harness::Deadline deadline(launcher.through.empty() ? 15s : 60s);
    const auto first = readRefreshIndex(deadline);
    if (!first) {
        return;
    }
    std::optional<std::uint32_t> last = first;
    const bool movedOn = harness::pollUntil(deadline, 100ms, [&] {
        last = readRefreshIndex(deadline);
        // A read that gives nothing has already added its failure, so it ends the poll too.
        // Otherwise the index must be strictly higher: after 7, another 7 is read again and 8 ends
        // it.
        return !last || *last > *first;
    });
    // Without the test of `last`, a failed read could be reported a second time.
    if (last && !movedOn) {
        ADD_FAILURE() << "the picture did not move on from refresh " << *first << "; "
                      << programState(*program);
    }
}

void ProgramOnScreen::expectPointerHidden(std::chrono::milliseconds within) {
    const bool hidden =
        harness::pollUntil(within, 50ms, [&] { return !pointerVisible(x->cursorImage()); });
    // The cast drops fractions of a second: a limit of 1500 ms is reported as 1 s.
    EXPECT_TRUE(hidden) << "a pointer shows over the window, still after "
                        << std::chrono::duration_cast<std::chrono::seconds>(within).count() << " s";
}

void ProgramOnScreen::expectEnding(int status, std::chrono::milliseconds within) {
    expectExit(*program, status, within);
}

void ProgramOnScreen::expectNothingOnStderr() {
    const std::string error = program->standardError();
    // The Windows build leaves DISPLAY out of its environment before the toolkit reads it.
    if (const auto fault = freeglutWindowsDisplayFault(error)) {
        ADD_FAILURE() << "the program met the fault of " << *fault << " again";
        return;
    }
    EXPECT_EQ(error, "");
}

bool ProgramOnScreen::coversTheScreen(xprobe::Geometry& covered, std::chrono::milliseconds within) {
    return harness::pollUntil(within, 20ms, [&] {
        covered = x->geometry(window);
        return covered.x == 0 && covered.y == 0 && covered.width == screenWidth &&
               covered.height == screenHeight;
    });
}

bool ProgramOnScreen::markedFullScreen() {
    return harness::pollUntil(std::chrono::seconds(10), std::chrono::milliseconds(20),
                              [&] { return hasState("_NET_WM_STATE_FULLSCREEN"); });
}

bool ProgramOnScreen::hasState(const std::string& state) {
    // Read afresh at each call, which is what lets markedFullScreen() poll for a change.
    const auto states = x->atomList(window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), state) != states.end();
}

void ProgramOnDesktop::TearDown() {
    // The base lets go of the connection and the program while their display is still up. Left to
    // the destructors, the order would be the reverse, as a derived class's members go before its
    // base's.
    ProgramOnScreen::TearDown();
    desktop.reset();
}

std::string blockAfter(const std::string& document, const std::string& marker) {
    std::istringstream lines(document);
    std::string line;
    bool marked = false;
    bool inside = false;
    std::string block;
    while (std::getline(lines, line)) {
        // A line that is blank or all spaces gives npos, which substr() would throw on; min()
        // turns it into the line's size and so an empty text. Indentation is stripped inside the
        // block as well.
        const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (!marked) {
            marked = text == marker;
        } else if (!inside) {
            // Lines between the marker and the fence are passed over, and a fence with a language
            // after it opens the block too.
            inside = text.rfind("```", 0) == 0;
        } else if (text.rfind("```", 0) == 0) {
            return block;
        } else {
            block += text + "\n";
        }
    }
    // Also reached when the block is never closed: what was gathered is dropped, so a caller does
    // not get half the steps.
    return "";
}
