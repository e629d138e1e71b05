// The board behind a television: labwc started with the autostart entry that docs/kiosk.md
// gives, word for word, shows the static with no other action; and on two outputs the
// program fills exactly one of them.
#include "running_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class LabwcKiosk : public ProgramOnDesktop {
  protected:
    LabwcKiosk() : ProgramOnDesktop(harness::HEADLESS_WIDTH, harness::HEADLESS_HEIGHT) {
        contentsOnly = true;
    }
    void SetUp() override { skipWhereUnavailable("Labwc"); }
};

TEST_F(LabwcKiosk, ShowsTheStaticFromTheDocumentedAutostartAlone) {
    const std::string entry = blockAfter(harness::readFile(TESSAVIN_SOURCE_DIR "/docs/kiosk.md"),
                                         "<!-- labwc autostart -->");
    ASSERT_NE(entry.find("tessavin"), std::string::npos)
        << "docs/kiosk.md gives no autostart entry after its marker: " << entry;
    // The entry names the program as an installed one is named; the one under test stands in
    // for it on labwc's $PATH.
    const harness::TemporaryFolder bin("tessavin-bin");
    std::filesystem::create_symlink(harness::programPath(), bin.path() + "/tessavin");
    const char* path = std::getenv("PATH");
    const harness::ScopedVariable onPath("PATH", bin.path() + ":" +
                                                     (path != nullptr ? path : "/usr/bin:/bin"));
    desktop = harness::startDesktop(
        "Labwc", {.width = screenWidth, .height = screenHeight, .autostart = entry});

    x = std::make_unique<xprobe::Connection>(desktop->display());
    window = x->waitForTitledWindow(60s);
    ASSERT_NE(window, 0u) << "labwc's autostart brought up no window; labwc: "
                          << desktop->managerLog();
    xprobe::Geometry placed{};
    EXPECT_TRUE(coversTheScreen(placed))
        << "the window is at " << placed.x << "," << placed.y << " " << placed.width << "x"
        << placed.height << " " << placed.error;
    EXPECT_TRUE(markedFullScreen()) << "labwc did not mark the window full-screen";
    expectPictureMovesOn();
    // Escape ends it here too; labwc's child, so the window's going is what shows it.
    desktop->pressKey(XK_Escape);
    EXPECT_TRUE(harness::pollUntil(10s, 20ms, [&] { return x->findTitledWindow() == 0; }))
        << "the window stayed after Escape";
}

// Two outputs side by side: full screen on exactly one whole output.
class LabwcTwoOutputs : public LabwcKiosk {};

TEST_F(LabwcTwoOutputs, FillsExactlyOneWholeOutput) {
    desktop = harness::startDesktop("Labwc",
                                    {.width = screenWidth, .height = screenHeight, .monitors = 2});
    xprobe::Connection desk(desktop->display());
    const auto monitors = desk.monitors();
    ASSERT_EQ(monitors.size(), 2u) << "labwc's Xwayland does not show two outputs";
    start();
    const auto onOne = [&] {
        const xprobe::Geometry placed = x->geometry(window);
        int filled = 0;
        for (const auto& monitor : monitors) {
            const auto& area = monitor.area;
            filled += placed.x == area.x && placed.y == area.y && placed.width == area.width &&
                      placed.height == area.height;
        }
        return filled == 1;
    };
    EXPECT_TRUE(harness::pollUntil(10s, 20ms, onOne))
        << "the window does not fill exactly one output";
    EXPECT_TRUE(markedFullScreen()) << "labwc did not mark the window full-screen";
    expectPictureMovesOn();
    expectEscapeEndsCleanly([&](unsigned long key) { desktop->pressKey(key); });
}

} // namespace
