// Hostile input and hostile displays: the program runs on or ends cleanly, never on a signal.
#include "running_program.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Outcome { Runs, Fails };

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    Outcome outcome;
    const char* message; // part of the one-line message when it fails
};

class CommandLine : public RunningProgram, public testing::WithParamInterface<CommandLineCase> {};

// Either it runs normally until Escape, or it ends at once with status 1 and one line.
TEST_P(CommandLine, RunsNormallyOrEndsWithOneLine) {
    if (GetParam().outcome == Outcome::Fails) {
        program = harness::startProgram(display, GetParam().arguments);
        expectExit(*program, 1, 10s);
        const std::string error = program->standardError();
        expectOneLine(error);
        EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
        return;
    }
    start(GetParam().arguments);
    ASSERT_TRUE(readRefreshIndex().has_value());
    x->movePointer(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2);
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
}

std::vector<std::string> repeated(const std::string& argument, std::size_t count) {
    return std::vector<std::string>(count, argument);
}

// The command line reaches GLUT as one entry, so only a lone option word is GLUT's to take.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CommandLine,
    testing::Values(
        // One argument just under the kernel's 128 KiB limit for a single argument.
        CommandLineCase{"ArgumentAtTheKernelLimit", {std::string(131000, 'a')}, Outcome::Runs, ""},
        CommandLineCase{"NotUtf8", {"\xff\xfe", "\xc3\x28", "\x80-geometry"}, Outcome::Runs, ""},
        CommandLineCase{"ThousandArguments", repeated("-x", 1000), Outcome::Runs, ""},
        CommandLineCase{"OnlyBlanks", {"      "}, Outcome::Runs, ""},
        CommandLineCase{"BareGeometry", {"-geometry"}, Outcome::Fails, "-geometry"},
        CommandLineCase{"BareDisplay", {"-display"}, Outcome::Fails, "-display"},
        CommandLineCase{"DisplayThatDoesNotExist", {"-display", ":4242"}, Outcome::Runs, ""},
        CommandLineCase{"GeometryNotASize", {"-geometry", "abc"}, Outcome::Runs, ""},
        CommandLineCase{"GeometryOutOfRange",
                        {"-geometry", "-0x-0+99999999999-99999999999"},
                        Outcome::Runs,
                        ""},
        CommandLineCase{"GeometryAsOneWord", {"-geometry 0x0"}, Outcome::Runs, ""},
        CommandLineCase{
            "OptionsRepeated", {"-iconic", "-iconic", "-sync", "-sync"}, Outcome::Runs, ""},
        CommandLineCase{"LoneOptionGlutTakes", {"-sync"}, Outcome::Runs, ""}),
    caseName<CommandLineCase>);

struct DisplayCase {
    const char* name;
    std::optional<std::string> display;
};

class UnusableDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(UnusableDisplay, EndsWithStatusOneAndOneLine) {
    const auto program = harness::launchProgram({}, {{"DISPLAY", GetParam().display}});
    expectExit(*program, 1, 10s);
    const std::string error = program->standardError();
    expectOneLine(error);
    EXPECT_NE(error.find("glTessavin"), std::string::npos) << error;
    EXPECT_NE(error.find("failed to open display"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Displays, UnusableDisplay,
                         testing::Values(DisplayCase{"NoDisplay", std::nullopt},
                                         DisplayCase{"DisplayPointsNowhere", ":4242"},
                                         DisplayCase{"SocketPointsNowhere", "unix:4242.0"}),
                         caseName<DisplayCase>);

TEST_F(RunningProgram, EndsWithAMessageWhenTheServerIsKilled) {
    start();
    ASSERT_TRUE(readRefreshIndex().has_value());
    x.reset();
    display.kill();
    expectExit(*program, 1);
    const std::string error = program->standardError();
    expectOneLine(error);
    EXPECT_NE(error.find("lost the connection"), std::string::npos) << error;
}

TEST_F(RunningProgram, KeepsDrawingThroughResizesWithoutGlErrors) {
    start({}, {{"MESA_DEBUG", "1"}});
    x->watchTitle(window);
    const struct {
        int width;
        int height;
    } sizes[] = {{1, 1}, {3000, 2000}, {SCREEN_WIDTH, SCREEN_HEIGHT}};
    for (const auto& size : sizes) {
        x->resize(window, size.width, size.height);
        ASSERT_TRUE(x->waitForSize(window, size.width, size.height, 5s))
            << size.width << " x " << size.height;
        // A report after the resize proves the loop still turns; its rate, that frames come.
        // Under qemu on two loaded cores a frame at 3000 x 2000 takes seconds, and the report
        // comes with the first frame 3 s after the last.
        const auto title = x->waitForTitleChange(window, 30s);
        ASSERT_TRUE(title.has_value()) << "no report at " << size.width << " x " << size.height;
        EXPECT_NE(title->rfind("0.0 FPS", 0), 0u) << *title;
    }
    ASSERT_TRUE(readRefreshIndex().has_value());
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
}

} // namespace
