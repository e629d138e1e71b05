// The screensaver hack as its hosts run it: drawn into the window it is given (the screen's
// root, a preview's small window by --window-id, or the window that $XSCREENSAVER_WINDOW
// names), every pixel the nearest texel of one refresh at every size, moving on; no window of
// its own; SIGTERM, the host's way, ends it with 0 and leaves the window; a window that goes
// away ends it with one line. Then its hosts themselves, on Xvfb: XScreenSaver with Tessavin
// chosen, and MATE's screensaver with Tessavin as its theme, each activated and deactivated as
// their users' commands do.
#include "running_program.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Where mate-screensaver runs hacks from, and where the package installs this one.
constexpr const char* HACK_DIR = "/usr/libexec/xscreensaver";

// Whether a process's DISPLAY names `display`, with or without a screen (XScreenSaver gives
// its hacks ":N.0").
bool runsOn(const std::filesystem::path& process, const std::string& display) {
    const std::string environment = harness::readFile((process / "environ").string());
    const std::string wanted = "DISPLAY=" + display;
    std::size_t at = 0;
    while (at < environment.size()) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        const std::string variable = environment.substr(at, end - at);
        if (variable.rfind(wanted, 0) == 0 &&
            (variable.size() == wanted.size() || variable[wanted.size()] == '.')) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The processes running `program` (by the file their executable is) on `display`, for a host's
// hack, which is no child of the test's; other tests' hacks run beside it on displays of
// their own.
std::vector<pid_t> processesOf(const std::string& program, const std::string& display) {
    struct stat wanted = {};
    if (stat(program.c_str(), &wanted) != 0) {
        return {};
    }
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (!std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        struct stat running = {};
        if (stat((entry.path() / "exe").c_str(), &running) == 0 &&
            running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino &&
            runsOn(entry.path(), display)) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// An Xvfb of the test's own, its windows read back.
class HackScreen : public testing::Test {
  protected:
    HackScreen() : x(display.name()) {}

    std::unique_ptr<harness::Process> startHack(const std::vector<std::string>& arguments,
                                                harness::Environment environment = {}) {
        environment.emplace("DISPLAY", display.name());
        environment.emplace("XSCREENSAVER_WINDOW", std::nullopt);
        // A user's own home, as every host's user has: where the suite's user has none, newer
        // Mesa says on stderr that it has nowhere to keep its shader cache.
        environment.emplace("HOME", home.path());
        return std::make_unique<harness::Process>(TESSAVIN_HACK, arguments, environment);
    }

    // The window shows refreshes of the static, every pixel exact, and a later one follows,
    // at the size it has now; the first refresh, or nothing with a failure.
    std::optional<std::uint32_t> expectStaticIn(xprobe::Window window, harness::Process& hack,
                                                const std::string& where) {
        std::string seen = "nothing";
        std::optional<std::uint32_t> first;
        const harness::Deadline deadline(20s);
        harness::pollUntil(deadline, 50ms, [&] {
            first = refreshIn(x.captureWindow(window), seen);
            return first.has_value() || !hack.running();
        });
        if (!first) {
            ADD_FAILURE() << "no refresh's picture showed " << where << "; the last read was "
                          << seen << "; the hack "
                          << (hack.running() ? "still runs" : "ended: " + hack.errorTail(5));
            return std::nullopt;
        }
        std::optional<std::uint32_t> later;
        EXPECT_TRUE(harness::pollUntil(deadline, 50ms,
                                       [&] {
                                           later = refreshIn(x.captureWindow(window), seen);
                                           return later && *later > *first;
                                       }))
            << "the picture did not move on from refresh " << *first << " " << where;
        return first;
    }

    harness::Xvfb display{800, 600};
    xprobe::Connection x;
    harness::TemporaryFolder home{"tessavin-saver-home"};
};

// How the host hands its window over.
enum class Given { Root, WindowId, Environment };

struct HackCase {
    const char* name;
    Given given;
};

void PrintTo(const HackCase& hack, std::ostream* out) {
    *out << hack.name;
}

class HackInItsHostsWindow : public HackScreen, public testing::WithParamInterface<HackCase> {};

TEST_P(HackInItsHostsWindow, ShowsTheStaticAtEverySizeAndEndsOnSigterm) {
    const Given given = GetParam().given;
    // A small window of the host's own, as a preview box is, for the two ways that name one: at
    // least 256 pixels each way, so that every texel shows for the picture to be read.
    const xprobe::Window window =
        given == Given::Root ? x.root() : x.createWindow(40, 30, 400, 300);
    const auto before = x.topLevelWindows();
    // As X tools print an id, and XScreenSaver hands it over.
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    // XScreenSaver's command line says --root whichever window it gives.
    const auto hack = given == Given::Root ? startHack({"--root"})
                      : given == Given::WindowId
                          ? startHack({"--root", "--window-id", id})
                          : startHack({"--root"}, {{"XSCREENSAVER_WINDOW", id}});
    ASSERT_TRUE(expectStaticIn(window, *hack, "in the window given"));
    if (given != Given::Root) {
        // The host resizes it: the static follows, as exact.
        x.resize(window, 640, 420);
        ASSERT_TRUE(x.waitForSize(window, 640, 420, 10s));
        expectStaticIn(window, *hack, "once the window is 640 x 420");
    }
    EXPECT_EQ(x.topLevelWindows(), before) << "the hack made a window of its own";
    EXPECT_FALSE(x.title(window).has_value() && !x.title(window)->empty())
        << "the hack gave its window a title: " << *x.title(window);
    hack->signal(SIGTERM);
    expectExit(*hack, 0, 2s);
    EXPECT_EQ(hack->standardError(), "");
    EXPECT_TRUE(x.geometry(window).error.empty()) << "the window went with the hack";
}

INSTANTIATE_TEST_SUITE_P(Hosts, HackInItsHostsWindow,
                         testing::Values(HackCase{"Root", Given::Root},
                                         HackCase{"PreviewByWindowId", Given::WindowId},
                                         HackCase{"WindowInTheEnvironment", Given::Environment}),
                         caseName<HackCase>);

TEST_F(HackScreen, EndsWithOneLineWhenItsWindowGoes) {
    const xprobe::Window window = x.createWindow(0, 0, 400, 300);
    const auto hack = startHack({"--window-id", std::to_string(window)});
    ASSERT_TRUE(expectStaticIn(window, *hack, "in the window given"));
    x.destroyWindow(window);
    expectExit(*hack, 1, 5s);
    expectOneLine(hack->standardError());
    EXPECT_NE(hack->standardError().find("went away"), std::string::npos) << hack->standardError();
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> arguments;
    harness::Environment environment;
    const char* said;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

class HackRefusal : public HackScreen, public testing::WithParamInterface<RefusalCase> {};

// What it cannot draw into, it says in one line, and ends with 1; it makes no window instead.
TEST_P(HackRefusal, SaysWhyInOneLine) {
    const auto before = x.topLevelWindows();
    const auto hack = startHack(GetParam().arguments, GetParam().environment);
    expectExit(*hack, 1, 5s);
    expectOneLine(hack->standardError());
    EXPECT_NE(hack->standardError().find(GetParam().said), std::string::npos)
        << hack->standardError();
    EXPECT_EQ(x.topLevelWindows(), before) << "the hack made a window of its own";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HackRefusal,
    testing::Values(
        RefusalCase{"NoWindow", {}, {}, "no window to draw into"},
        RefusalCase{"UnknownOption", {"--fps"}, {}, "unknown option \"--fps\""},
        RefusalCase{
            "WindowIdThatIsNone", {"--window-id", "0x7fffff"}, {}, "there is no window 0x7fffff"},
        RefusalCase{
            "WindowIdNotANumber", {"--window-id", "preview"}, {}, "no window id in --window-id"},
        RefusalCase{"EnvironmentNotANumber",
                    {"--root"},
                    {{"XSCREENSAVER_WINDOW", "root"}},
                    "no window id in $XSCREENSAVER_WINDOW"},
        RefusalCase{"NoDisplay", {"--root"}, {{"DISPLAY", ":4242"}}, "cannot open the X display"}),
    caseName<RefusalCase>);

// A host, run as its users run it: activated, the whole screen is the static; deactivated, the
// hack ends and the screen is the host's again.
class HostOnScreen : public HackScreen {
  protected:
    // The hack's processes: one while the host shows it, none once it has ended it.
    void expectShownThenEnded(const std::function<void()>& activate,
                              const std::function<void()>& deactivate, const std::string& program,
                              const harness::Process& host) {
        activate();
        std::vector<pid_t> running;
        ASSERT_TRUE(harness::pollUntil(30s, 100ms,
                                       [&] {
                                           running = processesOf(program, display.name());
                                           return running.size() == 1;
                                       }))
            << "the host runs " << running.size()
            << " of the hack, not one; it said: " << host.errorTail(10);
        // The screen as the host's window covers it.
        std::string seen = "nothing";
        std::optional<std::uint32_t> first;
        ASSERT_TRUE(harness::pollUntil(20s, 100ms,
                                       [&] {
                                           first = refreshIn(x.captureScreen(), seen);
                                           return first.has_value();
                                       }))
            << "the screen did not come to show the static; the last read was " << seen;
        EXPECT_TRUE(harness::pollUntil(20s, 100ms,
                                       [&] {
                                           const auto later = refreshIn(x.captureScreen(), seen);
                                           return later && *later > *first;
                                       }))
            << "the static on the screen did not move on from refresh " << *first;
        deactivate();
        EXPECT_TRUE(harness::pollUntil(10s, 100ms, [&] {
            return processesOf(program, display.name()).empty();
        })) << "the hack outlived the host's deactivation";
        EXPECT_TRUE(harness::pollUntil(10s, 100ms, [&] {
            return !refreshIn(x.captureScreen(), seen).has_value();
        })) << "the screen still shows the static once the host let it go";
    }
};

// XScreenSaver with the hack chosen in its settings file, as its settings write it: one hack,
// the first, of a programs list of that one ("GL:" asks for a GL visual), with no lock, fade or
// splash in the way.
TEST_F(HostOnScreen, XScreenSaverShowsTheStaticWhenActivatedAndEndsItWhenDeactivated) {
    for (const char* program : {"xscreensaver", "xscreensaver-command"}) {
        if (!harness::onPath(program)) {
            GTEST_SKIP() << "no " << program << " here";
        }
    }
    std::ofstream(home.path() + "/.xscreensaver")
        << "mode:\t\tone\nselected:\t0\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\n"
           "splash:\t\tFalse\ntimeout:\t1:00:00\ndpmsEnabled:\tFalse\n"
           "programs:\tGL: "
        << TESSAVIN_HACK << " --root \\n\n";
    const harness::NoSessionBus noBus;
    harness::Environment environment = noBus.environment();
    environment["HOME"] = home.path();
    environment["DISPLAY"] = display.name();
    harness::Process saver("xscreensaver", {"--no-splash"}, environment, {.endGently = true});
    const auto command = [&](const char* what) {
        harness::runCommand({"xscreensaver-command", what}, environment);
    };
    ASSERT_TRUE(harness::pollUntil(30s, 100ms,
                                   [&] {
                                       try {
                                           command("-version");
                                           return true;
                                       } catch (const std::runtime_error&) {
                                           return false;
                                       }
                                   }))
        << "xscreensaver did not come up: " << saver.errorTail(10);
    expectShownThenEnded([&] { command("-activate"); }, [&] { command("-deactivate"); },
                         TESSAVIN_HACK, saver);
}

// MATE's screensaver with the hack as its one theme, from the entry that the package installs;
// it runs hacks only from HACK_DIR, where the hack must be this build's (a suite run as root
// places it there for this test alone).
TEST_F(HostOnScreen, MateScreensaverShowsTheStaticWhenActivatedAndEndsItWhenDeactivated) {
    for (const char* program : {"mate-screensaver", "mate-screensaver-command"}) {
        if (!harness::onPath(program)) {
            GTEST_SKIP() << "no " << program << " here";
        }
    }
    const std::string hack = std::string(HACK_DIR) + "/tessavin";
    struct stat built = {};
    struct stat placed = {};
    if (stat(TESSAVIN_HACK, &built) != 0 || stat(hack.c_str(), &placed) != 0 ||
        built.st_ino != placed.st_ino || built.st_dev != placed.st_dev) {
        GTEST_SKIP() << "mate-screensaver runs hacks only from " << HACK_DIR
                     << ", where this build's hack is not; a suite run as root places it there";
    }
    // The entry as the package installs it.
    std::string entry = harness::readFile(TESSAVIN_SOURCE_DIR "/data/saver/tessavin.desktop.in");
    for (std::size_t at;
         (at = entry.find("@CMAKE_INSTALL_FULL_LIBEXECDIR@")) != std::string::npos;) {
        entry.replace(at, std::string("@CMAKE_INSTALL_FULL_LIBEXECDIR@").size(), "/usr/libexec");
    }
    std::filesystem::create_directories(home.path() + "/share/applications/screensavers");
    std::ofstream(home.path() + "/share/applications/screensavers/tessavin.desktop") << entry;
    std::filesystem::create_directories(home.path() + "/.config/glib-2.0/settings");
    std::ofstream(home.path() + "/.config/glib-2.0/settings/keyfile")
        << "[org/mate/screensaver]\nmode='single'\nthemes=['screensavers-tessavin']\n"
           "lock-enabled=false\nidle-activation-enabled=false\n";
    harness::Bus bus;
    harness::Environment environment = {
        {"HOME", home.path()},
        {"DISPLAY", display.name()},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"XDG_CONFIG_HOME", home.path() + "/.config"},
        {"XDG_DATA_DIRS", home.path() + "/share:/usr/local/share:/usr/share"},
        // Its entries show in a MATE session alone.
        {"XDG_CURRENT_DESKTOP", "MATE"}};
    harness::Process saver("mate-screensaver", {"--no-daemon"}, environment, {.endGently = true});
    harness::BusClient client(bus.address());
    ASSERT_TRUE(
        harness::pollUntil(30s, 100ms, [&] { return client.hasOwner("org.mate.ScreenSaver"); }))
        << "mate-screensaver did not come up: " << saver.errorTail(10);
    const auto command = [&](const char* what) {
        harness::runCommand({"mate-screensaver-command", what}, environment);
    };
    expectShownThenEnded([&] { command("--activate"); }, [&] { command("--deactivate"); }, hack,
                         saver);
}

} // namespace
