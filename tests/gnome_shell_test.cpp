// GNOME Shell as its users start Tessavin: from the overview's search, and at login from an
// autostart entry while the shell still shows the overview it starts in; each with the
// installed desktop entry and program, keys through the shell's keyboard.
#include "running_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A prefix laid out as the package installs the program: its desktop entry, word for word, and
// at bin/tessavin the program under test, through a script that keeps what it wrote on stderr
// and how it ended, since the shell, not the test, is its parent.
class Installed {
  public:
    Installed() : folder_("tessavin-installed") {
        std::filesystem::create_directories(folder_.path() + "/bin");
        std::filesystem::create_directories(folder_.path() + "/share/applications");
        std::filesystem::copy_file(TESSAVIN_SOURCE_DIR "/data/tessavin.desktop", entry());
        const std::string program = folder_.path() + "/bin/tessavin";
        std::ofstream(program) << "#!/bin/sh\n'" << harness::programPath() << "' \"$@\" 2>'"
                               << errors() << "'\necho $? >'" << status() << ".new'\nmv '"
                               << status() << ".new' '" << status() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    const std::string& prefix() const { return folder_.path(); }
    std::string entry() const { return prefix() + "/share/applications/tessavin.desktop"; }

    // How the program ended, once it has: its exit status.
    std::optional<int> exitStatus() const {
        if (!std::filesystem::exists(status())) {
            return std::nullopt;
        }
        return std::stoi(harness::readFile(status()));
    }
    std::string standardError() const {
        return std::filesystem::exists(errors()) ? harness::readFile(errors()) : "";
    }

  private:
    std::string status() const { return prefix() + "/status"; }
    std::string errors() const { return prefix() + "/stderr"; }

    harness::TemporaryFolder folder_;
};

class GnomeShellJourney : public ProgramOnDesktop {
  protected:
    GnomeShellJourney() : ProgramOnDesktop(SCREEN_WIDTH, SCREEN_HEIGHT) {}

    // The shell in the overview it starts in, with the installed program; `more` adds to the
    // desk's options (a login, its home).
    void startShell(bool animations = false, harness::DesktopOptions more = {}) {
        more.width = screenWidth;
        more.height = screenHeight;
        more.inOverview = true;
        more.animations = animations;
        more.installed = installed.prefix();
        startDesktopOrSkip(desktop, "GnomeWayland", more);
        if (IsSkipped()) {
            return;
        }
        shell = std::make_unique<harness::BusClient>(desktop->busAddress());
        x = std::make_unique<xprobe::Connection>(desktop->display());
    }

    std::optional<bool> overviewActive() { return harness::gnomeOverviewActive(*shell); }

    void expectOverview(bool shown, std::chrono::milliseconds within) {
        EXPECT_TRUE(harness::pollUntil(within, 50ms, [&] { return overviewActive() == shown; }))
            << "the overview is " << (overviewActive().value_or(!shown) ? "open" : "closed");
    }

    // The refresh that the whole output shows, every pixel the nearest texel of it; nothing
    // where the output is not that.
    std::optional<std::uint32_t> refreshOnOutput() {
        lastOutput = desktop->readOutput();
        const picture::Decoded decoded =
            picture::decode(lastOutput, lastOutput.width, lastOutput.height);
        return decoded.fault.empty() ? picture::refreshIndex(decoded) : std::nullopt;
    }

    // The static fills the output, exact, and a later refresh follows within `within`.
    void expectStaticFillsTheOutput(std::chrono::milliseconds within = 20s) {
        std::optional<std::uint32_t> first;
        const harness::Deadline deadline(within);
        harness::pollUntil(deadline, 100ms, [&] { return (first = refreshOnOutput()); });
        if (!first) {
            keepOutput();
            ADD_FAILURE() << "the output shows no refresh of the static whole";
            return;
        }
        EXPECT_TRUE(harness::pollUntil(deadline, 100ms,
                                       [&] {
                                           const auto later = refreshOnOutput();
                                           return later && *later > *first;
                                       }))
            << "the picture did not move on from refresh " << *first;
    }

    // Escape, through the shell's keyboard, ends the program with 0, and it said nothing; its
    // window goes, and the shell goes on. (mutter's screen cast gives no frame of a screen that
    // does not change, so what the desk shows then is not read.)
    void expectEscapeEndsIt() {
        desktop->pressKey(XK_Escape);
        std::optional<int> status;
        EXPECT_TRUE(harness::pollUntil(10s, 50ms, [&] {
            return (status = installed.exitStatus());
        })) << "the program did not end on Escape";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(installed.standardError(), "");
        EXPECT_TRUE(harness::pollUntil(10s, 50ms, [&] { return x->findTitledWindow() == 0; }))
            << "the window stayed";
        EXPECT_TRUE(overviewActive().has_value()) << "GNOME Shell is gone";
    }

    // What the output showed last, beside the test's log, to look at.
    void keepOutput() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->name()) + "-output.png";
        std::replace(name.begin(), name.end(), '/', '-');
        xprobe::writePng(name, lastOutput);
    }

    Installed installed;
    std::unique_ptr<harness::BusClient> shell;
};

// From the app grid: the overview open, "tessavin" typed into its search, Enter; the shell
// starts the installed entry's program and closes the overview; once its animations settle,
// where they are on as on a GPU, the static fills the monitor, and Escape ends it.
class FromTheOverview : public GnomeShellJourney, public testing::WithParamInterface<bool> {};

TEST_P(FromTheOverview, StartsTheStaticFullScreenAndEscapeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(startShell(GetParam()));
    if (IsSkipped()) {
        return;
    }
    ASSERT_EQ(overviewActive(), true) << "GNOME Shell did not start in its overview";
    // Enter starts the search's first result once the search has shown it, and the shell then
    // closes its overview; a user who presses it sooner presses it again. Once the overview
    // has closed, Enter goes to the program, which takes no key but Escape. A user who sees no
    // result clears the search with Escape (Super brings the overview back where that closed
    // it) and types again.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) {
            desktop->pressKey(XK_Escape);
            if (!harness::pollUntil(2s, 50ms, [&] { return overviewActive() == true; })) {
                desktop->pressKey(XK_Super_L);
                ASSERT_TRUE(harness::pollUntil(10s, 50ms, [&] { return overviewActive() == true; }))
                    << "the overview did not open again";
            }
        }
        // A lowercase letter's keysym is its Latin-1 code.
        for (const char letter : std::string("tessavin")) {
            desktop->pressKey(static_cast<unsigned char>(letter));
        }
        started = harness::pollUntil(15s, 10ms, [&] {
            desktop->pressKey(XK_Return);
            return harness::pollUntil(1s, 50ms, [&] { return overviewActive() == false; });
        });
    }
    ASSERT_TRUE(started) << "the search's first result did not start, typed three times";
    if (!harness::pollUntil(30s, 50ms, [&] { return x->findTitledWindow() != 0; })) {
        FAIL() << "no window came from the search's first result (the program "
               << (installed.exitStatus()
                       ? "ended with " + std::to_string(*installed.exitStatus()) + ": " +
                             installed.standardError()
                       : "did not end")
               << "); GNOME Shell: " << desktop->managerLog();
    }
    window = x->findTitledWindow();
    EXPECT_TRUE(markedFullScreen()) << "GNOME Shell did not mark the window full-screen";
    expectStaticFillsTheOutput();
    expectEscapeEndsIt();
}

INSTANTIATE_TEST_SUITE_P(Animations, FromTheOverview, testing::Values(false, true),
                         [](const auto& param) { return param.param ? "On" : "Off"; });

// At login: the home laid out as docs/kiosk.md says, its autostart entry the installed one,
// and gnome-session, started as a login starts it once the shell is up, starts the entry itself
// while the shell shows the overview it starts in. The static shows only inside the overview
// until the one key that the doc names closes it; then it fills the monitor, and Escape ends it.
class AtLogin : public GnomeShellJourney {
  protected:
    // The doc's steps, as this test takes them: the installed entry, copied into the home's
    // autostart folder.
    std::string documentedSteps() {
        return blockAfter(harness::readFile(TESSAVIN_SOURCE_DIR "/docs/kiosk.md"),
                          "<!-- gnome autostart -->");
    }
    static constexpr const char* STEPS = "mkdir -p ~/.config/autostart\n"
                                         "cp /usr/share/applications/tessavin.desktop "
                                         "~/.config/autostart/\n";
    static constexpr const char* AUTOSTART = ".config/autostart/tessavin.desktop";
};

TEST_F(AtLogin, ShowsTheStaticFullScreenAfterTheDocumentedKey) {
    ASSERT_EQ(documentedSteps(), STEPS)
        << "docs/kiosk.md's steps for GNOME are not the ones this test takes";
    ASSERT_NO_FATAL_FAILURE(startShell(
        false, {.login = true, .home = {{AUTOSTART, harness::readFile(installed.entry())}}}));
    if (IsSkipped()) {
        return;
    }
    if (!harness::pollUntil(30s, 50ms, [&] { return x->findTitledWindow() != 0; })) {
        FAIL() << "the login started no window from the autostart entry (the program "
               << (installed.exitStatus() ? "ended with " + std::to_string(*installed.exitStatus())
                                          : "did not end")
               << ")";
    }
    window = x->findTitledWindow();
    // What the user sees at login: the overview stays, the static a thumbnail in it.
    EXPECT_TRUE(harness::holdsFor(3s, 100ms, [&] { return overviewActive() == true; }))
        << "GNOME Shell left its overview by itself";
    EXPECT_FALSE(refreshOnOutput()) << "the static fills the output within the overview";
    EXPECT_FALSE(installed.exitStatus()) << "the program ended in the overview";
    // The doc's one key closes the overview, not the program.
    desktop->pressKey(XK_Escape);
    expectOverview(false, 10s);
    EXPECT_FALSE(installed.exitStatus()) << "the key that closes the overview ended the program";
    EXPECT_TRUE(markedFullScreen()) << "GNOME Shell did not mark the window full-screen";
    expectStaticFillsTheOutput();
    expectEscapeEndsIt();
}

// An entry turned off in the ways users turn one off, with GNOME's own key or the autostart
// standard's Hidden, is not started; a second entry of the home's, which leaves a mark, shows
// that the login read the folder.
struct DisabledCase {
    const char* name;
    const char* line;
};

void PrintTo(const DisabledCase& disabled, std::ostream* out) {
    *out << disabled.name;
}

class DisabledAtLogin : public AtLogin, public testing::WithParamInterface<DisabledCase> {};

TEST_P(DisabledAtLogin, IsNotStarted) {
    const harness::TemporaryFolder marks("tessavin-marks");
    const std::string mark = marks.path() + "/read";
    ASSERT_NO_FATAL_FAILURE(startShell(
        false,
        {.login = true,
         .home = {{AUTOSTART, harness::readFile(installed.entry()) + GetParam().line + "\n"},
                  {".config/autostart/mark.desktop",
                   "[Desktop Entry]\nType=Application\nName=Mark\nExec=touch " + mark + "\n"}}}));
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(harness::pollUntil(30s, 50ms, [&] { return std::filesystem::exists(mark); }))
        << "the login started nothing from the home's autostart folder";
    // The login starts the entries of one phase together: long enough for the program's
    // window, had it been started beside the mark.
    EXPECT_TRUE(harness::holdsFor(
        5s, 100ms, [&] { return x->findTitledWindow() == 0 && !installed.exitStatus(); }))
        << "the login started the entry turned off with " << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Entries, DisabledAtLogin,
                         testing::Values(DisabledCase{"GnomeAutostartDisabled",
                                                      "X-GNOME-Autostart-enabled=false"},
                                         DisabledCase{"Hidden", "Hidden=true"}),
                         caseName<DisabledCase>);

} // namespace
