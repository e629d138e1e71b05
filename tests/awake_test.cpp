// The screen stays on while the static runs: the program asks the desktop session on its bus,
// and GNOME's and KDE's own idle handling, run for real on a private bus, shows the effect. A
// bus that cannot answer costs the program nothing.
#include "running_program.h"
#include "session.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::Argument;
using Clock = std::chrono::steady_clock;

// A bus daemon that hangs would hold a first frame that waited on it for good, and a silent
// service for libdbus's default reply timeout (25 s); the first frame comes long before either,
// however slow the machine.
constexpr auto FIRST_FRAME_BOUND = 20s;

// What the session bus does: none at all, a bus without the screen saver, and one whose screen
// saver never answers; that one's daemon dies, or hangs: from before the program starts until
// the picture runs, from before the start to the end, or from after the program asked to the
// end.
enum class BusState {
    Absent,
    WithoutService,
    SilentOwner,
    GoesAway,
    HangsThenRecovers,
    HangsToTheEnd,
    HangsAfterTheRequest
};

struct BusCase {
    const char* name;
    BusState state;
};

void PrintTo(const BusCase& bus, std::ostream* out) {
    *out << bus.name;
}

class UnhelpfulBus : public RunningProgram, public testing::WithParamInterface<BusCase> {};

TEST_P(UnhelpfulBus, CostsTheProgramNothing) {
    const BusState state = GetParam().state;
    const bool hungFromTheStart =
        state == BusState::HangsThenRecovers || state == BusState::HangsToTheEnd;
    const harness::NoSessionBus noBus;
    harness::Environment environment = noBus.environment();
    std::unique_ptr<harness::Bus> bus;
    std::unique_ptr<harness::BusClient> silent;
    if (state != BusState::Absent) {
        bus = std::make_unique<harness::Bus>();
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    }
    if (state != BusState::Absent && state != BusState::WithoutService) {
        // Takes the screen saver's name on the real daemon and never answers a call.
        silent = std::make_unique<harness::BusClient>(bus->address());
        silent->own("org.freedesktop.ScreenSaver");
    }
    if (hungFromTheStart) {
        bus->stop();
    }
    const auto launched = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start({}, environment));
    ASSERT_TRUE(readRefreshIndex().has_value());
    EXPECT_LT(Clock::now() - launched, FIRST_FRAME_BOUND) << "the first frame waited for the bus";
    if (hungFromTheStart) {
        expectPictureMovesOn();
    }
    if (state == BusState::HangsThenRecovers) {
        bus->resume();
    }
    if (silent && state != BusState::HangsToTheEnd) {
        // The program holds its connection and has asked: what the bus does next reaches it.
        ASSERT_TRUE(silent->waitForCall("Inhibit", 20s)) << "the program never asked to inhibit";
    }
    if (state == BusState::GoesAway) {
        bus->kill();
    }
    if (state == BusState::HangsAfterTheRequest) {
        bus->stop();
    }
    expectPictureMovesOn();
    // With a hung bus, while it is still hung.
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
}

// A call that fails says why, in the bus's own words.
TEST(BusClient, NamesTheErrorOfACallThatFailed) {
    harness::Bus bus;
    harness::BusClient client(bus.address());
    EXPECT_FALSE(client.call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                             "org.freedesktop.ScreenSaver", "Inhibit",
                             {Argument::string("Tessavin tests"), Argument::string("a reason")}));
    EXPECT_NE(client.lastError().find("org.freedesktop.DBus.Error.ServiceUnknown"),
              std::string::npos)
        << client.lastError();
}

INSTANTIATE_TEST_SUITE_P(
    Buses, UnhelpfulBus,
    testing::Values(BusCase{"NoBusAtAll", BusState::Absent},
                    BusCase{"NoScreenSaverService", BusState::WithoutService},
                    BusCase{"OwnerThatNeverAnswers", BusState::SilentOwner},
                    BusCase{"BusThatGoesAway", BusState::GoesAway},
                    BusCase{"BusThatHangsThenRecovers", BusState::HangsThenRecovers},
                    BusCase{"BusThatHangsToTheEnd", BusState::HangsToTheEnd},
                    BusCase{"BusThatHangsAfterTheRequest", BusState::HangsAfterTheRequest}),
    caseName<BusCase>);

// GNOME's session manager marks the session idle after `idle-delay` without input; a headless
// session has no input at all, so it counts from the compositor's start. Long enough for the
// program to be up well before it on a loaded machine.
constexpr auto GNOME_IDLE = 20s;
// IsInhibited's flag for "idle", as org.gnome.SessionManager numbers its inhibitions.
constexpr std::uint32_t GNOME_INHIBIT_IDLE = 8;
constexpr std::uint32_t PRESENCE_IDLE = 3;

// What gnome-session says of the inhibitions it holds, read over the session's bus.
class GnomeInhibitions {
  public:
    explicit GnomeInhibitions(const std::string& address) : bus(address) {}

    // Whether anything inhibits the session from going idle; nothing where it does not answer.
    std::optional<bool> idleInhibited() {
        const auto reply = bus.call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                    "org.gnome.SessionManager", "IsInhibited",
                                    {Argument::uint32(GNOME_INHIBIT_IDLE)});
        if (!reply || reply->numbers.empty()) {
            return std::nullopt;
        }
        return reply->numbers.front() != 0;
    }
    // The inhibitors' object paths.
    std::optional<std::vector<std::string>> inhibitors() {
        const auto reply = bus.call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                    "org.gnome.SessionManager", "GetInhibitors");
        if (!reply) {
            return std::nullopt;
        }
        return reply->texts;
    }
    std::string inhibitorText(const std::string& path, const char* method) {
        const auto reply = bus.call("org.gnome.SessionManager", path,
                                    "org.gnome.SessionManager.Inhibitor", method);
        return reply && !reply->texts.empty() ? reply->texts.front() : "";
    }
    // The one inhibitor's path, once the session is inhibited from going idle by one inhibitor
    // alone, the program's, with its reason, other than `not` where given; empty where that did
    // not come within 10 s, with a failure that says what the session holds.
    std::string expectInhibitedByTheProgram(const std::string& notThat = "") {
        std::vector<std::string> last;
        std::string found;
        harness::pollUntil(10s, 50ms, [&] {
            last = inhibitors().value_or(std::vector<std::string>{});
            if (idleInhibited() == true && last.size() == 1 && last.front() != notThat &&
                inhibitorText(last.front(), "GetAppId") == "Tessavin" &&
                inhibitorText(last.front(), "GetReason") == "Showing television static") {
                found = last.front();
            }
            return !found.empty();
        });
        if (found.empty()) {
            std::string held;
            for (const std::string& path : last) {
                held += " " + path + " (" + inhibitorText(path, "GetAppId") + ")";
            }
            ADD_FAILURE() << "the session is not inhibited from going idle by the program alone"
                          << (notThat.empty() ? "" : " anew")
                          << "; it holds:" << (held.empty() ? " nothing" : held);
        }
        return found;
    }
    void expectNoInhibition() {
        EXPECT_TRUE(harness::pollUntil(10s, 50ms, [&] { return idleInhibited() == false; }))
            << "the inhibition outlived the program";
    }

    harness::BusClient bus;
};

// A GNOME session as gnome-session runs it without systemd: mutter, gnome-session itself and
// the screen-saver proxy from gnome-settings-daemon, each reading the same short idle delay.
class GnomeSession : public ProgramOnDesktop, public testing::WithParamInterface<DesktopCase> {
  protected:
    GnomeSession() : ProgramOnDesktop(SCREEN_WIDTH, SCREEN_HEIGHT) {
        contentsOnly = harness::desktopKind(GetParam().desktop).rootless;
    }
    void SetUp() override {
        startDesktopOrSkip(desktop, GetParam().desktop, {.idle = idleSession()});
        if (IsSkipped()) {
            return;
        }
        gnome = std::make_unique<GnomeInhibitions>(desktop->busAddress());
        // gnome-session 48, run as its own service without systemd, watches for idleness only
        // once an inhibition has come and gone (43 and 51 watch from the start). An inhibition
        // of the test's own, taken back at once, arms the watch on each.
        const auto cookie = gnome->bus.call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                            "org.gnome.SessionManager", "Inhibit",
                                            {harness::Argument::string("Tessavin tests"),
                                             harness::Argument::uint32(0),
                                             harness::Argument::string("arming the idle watch"),
                                             harness::Argument::uint32(GNOME_INHIBIT_IDLE)});
        ASSERT_TRUE(cookie && !cookie->numbers.empty()) << "gnome-session took no inhibition";
        ASSERT_TRUE(gnome->bus.call("org.gnome.SessionManager", "/org/gnome/SessionManager",
                                    "org.gnome.SessionManager", "Uninhibit",
                                    {harness::Argument::uint32(cookie->numbers.front())}));
        ASSERT_TRUE(harness::pollUntil(10s, 50ms, [&] { return gnome->idleInhibited() == false; }));
        // The idle time counts from the last input, and making the desktop may type (the
        // remote desktop's first key); the session has been idle for no longer than this.
        started = Clock::now();
    }
    void TearDown() override {
        gnome.reset();
        ProgramOnDesktop::TearDown();
    }
    virtual harness::IdleSession idleSession() const { return {.after = GNOME_IDLE}; }

    // The program on the session's bus, as a session's programs are.
    void startOnTheBus() { start({}, {{"DBUS_SESSION_BUS_ADDRESS", desktop->busAddress()}}); }

    // 0 available, 3 idle.
    std::optional<std::uint32_t> presence() {
        const auto reply = gnome->bus.call(
            "org.gnome.SessionManager", "/org/gnome/SessionManager/Presence",
            "org.freedesktop.DBus.Properties", "Get",
            {Argument::string("org.gnome.SessionManager.Presence"), Argument::string("status")});
        if (!reply || reply->numbers.empty()) {
            return std::nullopt;
        }
        return reply->numbers.front();
    }
    // Watches the presence until the idle delay and a margin have passed since the session
    // started; true if it never turned idle. gnome-session 48 turns idle some seconds later
    // than 43 does; the control below proves that the watch is long enough on each.
    bool staysAvailablePastTheIdleDelay() {
        const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(
            started + GNOME_IDLE + 15s - Clock::now());
        // A session manager that stops answering has neither stayed available nor gone idle.
        return harness::holdsFor(period, 200ms, [&] {
            const auto now = presence();
            if (!now) {
                ADD_FAILURE() << "gnome-session's presence could not be read: "
                              << gnome->bus.lastError();
            }
            return now.has_value() && *now != PRESENCE_IDLE;
        });
    }

    Clock::time_point started;
    std::unique_ptr<GnomeInhibitions> gnome;
};

TEST_P(GnomeSession, HoldsTheSessionAwakeWhileItRunsAndLetsGoOnEscape) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBus());
    ASSERT_FALSE(gnome->expectInhibitedByTheProgram().empty());

    // The effect, not only the bookkeeping: the session stays available past its idle delay.
    EXPECT_TRUE(staysAvailablePastTheIdleDelay()) << "the session went idle while the static ran";
    expectPictureMovesOn();

    expectEscapeEndsCleanly([&](unsigned long key) { desktop->pressKey(key); });
    gnome->expectNoInhibition();
    // The key was input too, so the idle delay starts again from there.
    EXPECT_TRUE(harness::pollUntil(GNOME_IDLE + 10s, 100ms, [&] {
        return presence() == PRESENCE_IDLE;
    })) << "the session did not go idle once the program had ended";
}

TEST_P(GnomeSession, LeavesNoInhibitionWhenKilled) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBus());
    ASSERT_TRUE(harness::pollUntil(10s, 50ms, [&] { return gnome->idleInhibited() == true; }))
        << "the session is not inhibited from going idle";
    program->kill();
    EXPECT_TRUE(harness::pollUntil(10s, 50ms, [&] { return gnome->idleInhibited() == false; }))
        << "a killed program's inhibition stayed";
}

// Where no screen-saver proxy runs, the program asks GNOME's session manager itself.
class GnomeSessionWithoutProxy : public GnomeSession {
  protected:
    harness::IdleSession idleSession() const override {
        return {.after = GNOME_IDLE, .withoutScreenSaverProxy = true};
    }
};

TEST_P(GnomeSessionWithoutProxy, AsksTheSessionManagerItself) {
    ASSERT_FALSE(gnome->bus.hasOwner("org.freedesktop.ScreenSaver"));
    ASSERT_NO_FATAL_FAILURE(startOnTheBus());
    ASSERT_FALSE(gnome->expectInhibitedByTheProgram().empty());
    expectEscapeEndsCleanly([&](unsigned long key) { desktop->pressKey(key); });
    gnome->expectNoInhibition();
}

// The control: the same program with no way to the session bus still holds off the X server's
// saver where there is one, and GNOME goes idle all the same.
TEST_P(GnomeSession, GoesIdleWhenTheProgramCannotReachTheBus) {
    const harness::NoSessionBus noBus;
    ASSERT_NO_FATAL_FAILURE(start({}, noBus.environment()));
    EXPECT_FALSE(staysAvailablePastTheIdleDelay())
        << "the session stayed available without the program's request";
    EXPECT_EQ(gnome->idleInhibited(), false);
    program->terminate();
}

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeSessionWithoutProxy,
                         testing::Values(DesktopCase{"Wayland", "GnomeWayland"},
                                         DesktopCase{"X11", "GnomeX11"}),
                         caseName<DesktopCase>);

INSTANTIATE_TEST_SUITE_P(Sessions, GnomeSession,
                         testing::Values(DesktopCase{"Wayland", "GnomeWayland"},
                                         DesktopCase{"X11", "GnomeX11"}),
                         caseName<DesktopCase>);

// GNOME's idle services, run for real on the private bus of a login of the test's own, beside
// the program on a bare X server: started after the program, as a login's services that its
// autostart races, and restarted while it runs, as a service that crashed and came back.
class ServicesThatComeAndGo : public RunningProgram {
  protected:
    void SetUp() override {
        if (const auto why = harness::gnomeIdleUnavailable()) {
            GTEST_SKIP() << *why;
        }
        gnome = std::make_unique<GnomeInhibitions>(session.busAddress());
    }
    void TearDown() override {
        RunningProgram::TearDown();
        services.reset();
    }
    void startServices() {
        services = std::make_unique<harness::GnomeIdleServices>(session, display.name(), IDLE);
    }
    void startOnTheBus() { start({}, {{"DBUS_SESSION_BUS_ADDRESS", session.busAddress()}}); }

    // Long past the test's end: nothing here goes idle.
    static constexpr harness::IdleSession IDLE{.after = 600s};
    harness::UserSession session{IDLE};
    std::unique_ptr<GnomeInhibitions> gnome;
    std::unique_ptr<harness::GnomeIdleServices> services;
};

TEST_F(ServicesThatComeAndGo, AsksTheSessionThatComesAfterItStarted) {
    ASSERT_NO_FATAL_FAILURE(startOnTheBus());
    ASSERT_TRUE(readRefreshIndex().has_value());
    ASSERT_NO_FATAL_FAILURE(startServices());
    ASSERT_FALSE(gnome->expectInhibitedByTheProgram().empty());
    expectPictureMovesOn();
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
    gnome->expectNoInhibition();
}

struct ServiceCase {
    const char* name;
    harness::GnomeIdleService service;
};

void PrintTo(const ServiceCase& service, std::ostream* out) {
    *out << service.name;
}

class ServiceThatComesBack : public ServicesThatComeAndGo,
                             public testing::WithParamInterface<ServiceCase> {};

// The proxy's inhibition goes with the proxy; a session manager that comes back holds none,
// though the proxy that passed the program's request on is still there.
TEST_P(ServiceThatComesBack, IsAskedAgain) {
    ASSERT_NO_FATAL_FAILURE(startServices());
    ASSERT_NO_FATAL_FAILURE(startOnTheBus());
    const std::string before = gnome->expectInhibitedByTheProgram();
    ASSERT_FALSE(before.empty());
    services->restart(GetParam().service);
    // A session manager that came back numbers its inhibitors from the start again, and holds
    // none of the old one's; where it stayed, the program's inhibitor must be a new one.
    const bool sameManager = GetParam().service != harness::GnomeIdleService::SessionManager;
    ASSERT_FALSE(gnome->expectInhibitedByTheProgram(sameManager ? before : "").empty());
    expectPictureMovesOn();
    expectEscapeEndsCleanly([&](unsigned long key) { x->pressKey(key); });
    gnome->expectNoInhibition();
}

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceThatComesBack,
    testing::Values(ServiceCase{"ScreenSaverProxy", harness::GnomeIdleService::ScreenSaverProxy},
                    ServiceCase{"SessionManager", harness::GnomeIdleService::SessionManager}),
    caseName<ServiceCase>);

// KDE's screen locker runs inside kwin_wayland and locks after whole minutes without input.
constexpr auto KDE_IDLE = 60s;

class KdeSession : public ProgramOnScreen {
  protected:
    KdeSession() : ProgramOnScreen(SCREEN_WIDTH, SCREEN_HEIGHT) { contentsOnly = true; }

    // Where kwin is missing the case is skipped, as every desktop's is; the session starts here
    // rather than in the constructor, which cannot skip.
    void SetUp() override {
        started = Clock::now();
        startDesktopOrSkip(desktop, "KdeWayland", {.idle = {.after = KDE_IDLE}});
        if (IsSkipped()) {
            return;
        }
        bus.emplace(desktop->busAddress());
    }
    std::string displayName() const override { return desktop->display(); }

    std::optional<bool> locked() {
        const auto reply = bus->call("org.freedesktop.ScreenSaver", "/ScreenSaver",
                                     "org.freedesktop.ScreenSaver", "GetActive");
        if (!reply || reply->numbers.empty()) {
            return std::nullopt;
        }
        return reply->numbers.front() != 0;
    }

    Clock::time_point started;
    std::unique_ptr<harness::Desktop> desktop;
    std::optional<harness::BusClient> bus;
};

// The control: an idle session with nothing running locks; an idle timeout that has passed
// does not fire again once an inhibition ends, so it is a run of its own.
TEST_F(KdeSession, LocksWhenLeftIdle) {
    EXPECT_TRUE(harness::pollUntil(KDE_IDLE + 40s, 500ms, [&] { return locked() == true; }))
        << "the idle session never locked";
}

TEST_F(KdeSession, StaysUnlockedWhileTheStaticRuns) {
    ASSERT_NO_FATAL_FAILURE(start({}, {{"DBUS_SESSION_BUS_ADDRESS", desktop->busAddress()}}));
    const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(started + KDE_IDLE +
                                                                              15s - Clock::now());
    // Unlocked as the locker says it, which a locker that stopped answering does not.
    EXPECT_TRUE(harness::holdsFor(period, 500ms, [&] { return locked() == false; }))
        << "the session locked, or its locker stopped answering, while the static ran";
    expectPictureMovesOn();
    EXPECT_TRUE(program->running());
    EXPECT_EQ(program->standardError(), "");
}

} // namespace
