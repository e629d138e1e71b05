// The built program in a real window on a private Xvfb: its picture, pointer, keys and endings.
#include "picture.h"
#include "session.h"
#include "xprobe.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;

class RunningProgram : public testing::Test {
  protected:
    void start(const std::vector<std::string>& arguments = {},
               std::map<std::string, std::optional<std::string>> environment = {}) {
        program = session::startProgram(display, arguments, std::move(environment));
        x = std::make_unique<xprobe::Connection>(display.name());
        window = x->waitForTitledWindow(10s);
        ASSERT_NE(window, 0u) << "no window appeared; stderr: " << program->standardError();
        ASSERT_TRUE(x->waitForSize(window, SCREEN_WIDTH, SCREEN_HEIGHT, 10s))
            << "the window never became full-screen";
    }

    // Reads the picture until it is a whole one: a capture can straddle a buffer swap.
    picture::Decoded readPicture() {
        picture::Decoded decoded;
        for (int attempt = 0; attempt < 20; ++attempt) {
            decoded = picture::decode(x->captureWindow(window), SCREEN_WIDTH, SCREEN_HEIGHT);
            if (decoded.fault.empty()) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return decoded;
    }

    std::uint32_t readRefreshIndex() {
        const picture::Decoded decoded = readPicture();
        EXPECT_EQ(decoded.fault, "");
        const auto k = picture::refreshIndex(decoded.texels);
        EXPECT_TRUE(k.has_value()) << "the picture is no refresh seed's fill";
        return k.value_or(0);
    }

    void expectEnding(int status, std::chrono::milliseconds within = 5s) {
        const auto ending = program->waitFor(within);
        ASSERT_TRUE(ending.has_value()) << "the program did not end";
        EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal;
        EXPECT_EQ(ending->status, status) << "stderr: " << program->standardError();
    }

    session::VirtualDisplay display{SCREEN_WIDTH, SCREEN_HEIGHT};
    std::unique_ptr<session::Process> program;
    std::unique_ptr<xprobe::Connection> x;
    xprobe::Window window = 0;
};

TEST_F(RunningProgram, ShowsTheNoiseOfARefreshSeedAndMovesOn) {
    start();
    EXPECT_EQ(x->title(window).value_or(""), "Tessavin");
    const std::uint32_t first = readRefreshIndex();
    std::this_thread::sleep_for(300ms);
    const std::uint32_t later = readRefreshIndex();
    EXPECT_GT(later, first) << "the picture did not move on";
}

TEST_F(RunningProgram, PutsTheFrameRateIntoTheTitleEveryThreeSeconds) {
    const auto started = std::chrono::steady_clock::now();
    start();
    x->watchTitle(window);
    EXPECT_EQ(x->title(window).value_or(""), "Tessavin");

    const std::regex rate(R"(([0-9]+)\.[0-9] FPS)");
    std::vector<std::chrono::steady_clock::time_point> reports;
    for (int i = 0; i < 2; ++i) {
        const auto title = x->waitForTitleChange(window, 8s);
        ASSERT_TRUE(title.has_value()) << "no frame-rate report came";
        reports.push_back(std::chrono::steady_clock::now());
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*title, match, rate)) << *title;
        EXPECT_GT(std::stoul(match[1]), 0u) << *title;
    }
    // Reports come about 3000 ms apart; the bounds leave room for a loaded machine.
    EXPECT_GE(reports[0] - started, 2500ms);
    EXPECT_GE(reports[1] - reports[0], 2500ms);
    EXPECT_LE(reports[1] - reports[0], 6000ms);
}

TEST_F(RunningProgram, HidesThePointerOverItsWindow) {
    x = std::make_unique<xprobe::Connection>(display.name());
    x->movePointer(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    auto visible = [](const std::vector<unsigned long>& image) {
        for (const unsigned long argb : image) {
            if ((argb >> 24) != 0) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(visible(x->cursorImage())) << "the bare screen should show a pointer";
    start();
    x->movePointer(SCREEN_WIDTH / 3, SCREEN_HEIGHT / 3);
    EXPECT_FALSE(visible(x->cursorImage()));
}

TEST_F(RunningProgram, IgnoresOtherKeysAndEndsWithZeroOnEscape) {
    start();
    x->pressKey(XK_q);
    x->pressKey(XK_space);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program->running()) << "a key other than Escape ended the program";
    readRefreshIndex();
    x->pressKey(XK_Escape);
    expectEnding(0);
}

TEST_F(RunningProgram, EndsWithZeroWhenTheWindowIsClosed) {
    start();
    x->requestClose(window);
    expectEnding(0);
}

TEST_F(RunningProgram, ReportsNoGlErrorUnderMesaDebug) {
    start({}, {{"MESA_DEBUG", "1"}});
    readRefreshIndex();
    x->pressKey(XK_Escape);
    expectEnding(0);
    EXPECT_EQ(program->standardError(), "");
}

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    bool withDisplay;
    const char* message;
};

class FailingStart : public testing::TestWithParam<FailureCase> {};

TEST_P(FailingStart, EndsWithStatusOneAndOneLineMessage) {
    session::VirtualDisplay display{SCREEN_WIDTH, SCREEN_HEIGHT};
    std::map<std::string, std::optional<std::string>> environment;
    environment["DISPLAY"] = GetParam().withDisplay ? std::optional(display.name()) : std::nullopt;
    session::Process program(session::programPath(), GetParam().arguments, environment);
    const auto ending = program.waitFor(10s);
    ASSERT_TRUE(ending.has_value()) << "the program did not end";
    EXPECT_TRUE(ending->exited) << "ended by signal " << ending->signal;
    EXPECT_EQ(ending->status, 1);
    const std::string error = program.standardError();
    EXPECT_NE(error.find("glTessavin"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "not one line: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailingStart,
    testing::Values(FailureCase{"BareGeometry", {"-geometry"}, true, "-geometry"},
                    FailureCase{"BareDisplay", {"-display"}, true, "-display"},
                    FailureCase{"NoDisplay", {}, false, "failed to open display"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

} // namespace
