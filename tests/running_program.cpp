// The window tests' fixture and checks, compiled once for every test program that uses them.
#include "running_program.h"

#include <algorithm>
#include <thread>

void expectExit(session::Process& process, int status, std::chrono::milliseconds within) {
    const auto ending = process.waitFor(within);
    ASSERT_TRUE(ending.has_value()) << "the program did not end";
    EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal
                                << (ending->coreDumped ? " with a core dump" : "");
    EXPECT_EQ(ending->status, status) << "stderr: " << process.standardError();
}

void skipForKnownFault(const std::optional<std::string>& fault) {
    if (fault) {
        GTEST_SKIP() << "everything else holds; known fault of " << *fault;
    }
}

bool pointerVisible(const std::vector<unsigned long>& image) {
    return std::any_of(image.begin(), image.end(),
                       [](unsigned long argb) { return (argb >> 24) != 0; });
}

void expectOneLine(const std::string& text) {
    ASSERT_FALSE(text.empty()) << "no message";
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
}

void ProgramOnScreen::start(const std::vector<std::string>& arguments,
                            session::Environment environment) {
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

picture::Decoded ProgramOnScreen::readPicture(std::chrono::milliseconds patience) {
    picture::Decoded decoded;
    session::pollUntil(patience, 50ms, [&] {
        const xprobe::Geometry size = x->geometry(window);
        decoded =
            picture::decode(contentsOnly ? x->captureContents(window) : x->captureWindow(window),
                            size.width, size.height);
        return decoded.fault.empty();
    });
    return decoded;
}

std::uint32_t ProgramOnScreen::readRefreshIndex() {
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

void ProgramOnScreen::expectPictureMovesOn(std::chrono::milliseconds timeout) {
    const std::uint32_t first = readRefreshIndex();
    const bool movedOn = session::pollUntil(
        timeout, 100ms, [&] { return readRefreshIndex() > first || testing::Test::HasFailure(); });
    if (!movedOn) {
        ADD_FAILURE() << "the picture did not move on from refresh " << first;
    }
}

void ProgramOnScreen::expectEnding(int status, std::chrono::milliseconds within) {
    expectExit(*program, status, within);
}

bool ProgramOnScreen::hasState(const std::string& state) {
    const auto states = x->atomList(window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), state) != states.end();
}

void ProgramOnDesktop::TearDown() {
    ProgramOnScreen::TearDown();
    desktop.reset();
}
