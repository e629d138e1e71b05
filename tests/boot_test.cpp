// The board behind the television, booted: an image made as its owner would have it (the
// standard system, and docs/kiosk.md's steps run on it) powers on under QEMU and comes to show
// the static with no other action; the kiosk recovers from crashes, stops on Escape, comes back
// on a reboot and on a console boot, waits for a screen that comes late, and says what it lacks.
// An arm64 board does the same on QEMU's virt machine, and a desktop board through labwc's
// autostart after the display manager's autologin.
#include "machine.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr const char* UNIT = "tessavin-kiosk@tty1.service";

// A boot under TCG on two loaded cores takes minutes; KVM, seconds.
constexpr auto BOOT_LIMIT = 15min;
constexpr auto STATIC_LIMIT = 5min;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// A board, powered on from the image that TESSAVIN_BOARD names.
class Board : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* folder = std::getenv("TESSAVIN_BOARD");
        ASSERT_NE(folder, nullptr) << "TESSAVIN_BOARD names no board image folder";
        image.folder = folder;
        if (!std::filesystem::exists(image.disk())) {
            GTEST_SKIP() << "no board image in " << image.folder
                         << " (its boot.image test says why it made none)";
        }
        std::cout << "booting the board under " << image.acceleratorLine() << std::endl;
    }

    void powerOn(const std::string& kernelArguments = "") {
        board = std::make_unique<harness::Machine>(image, kernelArguments);
        ASSERT_TRUE(board->waitForShell(harness::Deadline(BOOT_LIMIT)))
            << "the board's console shell never answered; its console:\n"
            << board->consoleTail();
        step("the board's console shell answers");
    }

    // Powers the board on and, with no other action, waits for the static over the whole screen
    // and then for another refresh of it.
    void expectStaticFromPowerOn() {
        ASSERT_NO_FATAL_FAILURE(powerOn());
        const auto first = waitForStatic();
        ASSERT_TRUE(first);
        EXPECT_TRUE(waitForStatic(first)) << "the static does not move on";
    }

    // A value of the kiosk unit's, as systemctl shows it.
    std::string unitValue(const std::string& property) {
        return trimmed(
            board->read("systemctl show --value -p " + property + " " + UNIT).value_or("?"));
    }

    // The program's process, or nothing when none runs; "?" when the board's shell did not say.
    std::string programPid() {
        return trimmed(board->read("pgrep -x tessavin || true").value_or("?"));
    }

    // What the kiosk or the desktop wrote to the journal (cage and its programs write as the
    // kiosk's session script, whose process they are), after systemd's own lines on the kiosk's
    // unit: cage's list of modes would push its starts and ends out of the tail.
    std::string journal() {
        return board
            ->read(std::string("journalctl -b --no-pager -o short-monotonic _PID=1 -u ") + UNIT +
                   "; echo ---; journalctl -b --no-pager -o short-monotonic | "
                   "grep -E 'tessavin|kiosk|cage|Xwayland|labwc|lightdm' | tail -n 40")
            .value_or("(no journal)");
    }

    // How many lines of this boot's journal hold `text`.
    std::string countInJournal(const std::string& text) {
        return trimmed(board->read("journalctl -b --no-pager -o cat | grep -c -F '" + text + "'")
                           .value_or("0"));
    }

    // A line for the log of what the board did when, for the time each step takes.
    void step(const std::string& what) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
        std::cout << "[" << seconds << " s] " << what << std::endl;
    }

    // Waits until the whole screen shows one refresh of the static, other than `other`: every
    // pixel the nearest texel of it. A dump taken across a buffer swap is taken again.
    std::optional<std::uint32_t> waitForStatic(std::optional<std::uint32_t> other = {}) {
        std::optional<std::uint32_t> found;
        std::string last;
        harness::pollUntil(STATIC_LIMIT, 1s, [&] {
            const xprobe::Capture screen = board->screen();
            const picture::Decoded decoded = picture::decode(screen, screen.width, screen.height);
            if (!decoded.fault.empty()) {
                last = decoded.fault;
                return false;
            }
            found = picture::refreshIndex(decoded, 1u << 20);
            last = found ? "the refresh seen before" : "a picture of no refresh";
            return found && found != other;
        });
        if (found && found != other) {
            step("the screen shows refresh " + std::to_string(*found) + " of the static");
        } else {
            ADD_FAILURE() << "the screen does not show the static (last dump: " << last
                          << "); the kiosk's journal:\n"
                          << journal();
            return std::nullopt;
        }
        return found;
    }

    // Waits until the kiosk's program runs with another process than `other`, and shows it.
    std::string waitForProgram(const std::string& other = "") {
        std::string pid;
        harness::pollUntil(STATIC_LIMIT, 1s, [&] {
            pid = programPid();
            return !pid.empty() && pid != "?" && pid != other;
        });
        EXPECT_FALSE(pid.empty() || pid == "?" || pid == other)
            << "the kiosk did not start the program again; its journal:\n"
            << journal();
        return pid;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    harness::BoardImage image;
    std::unique_ptr<harness::Machine> board;
};

// The kiosk's board: the unit's own state, as systemd tells it.
class KioskBoot : public Board {
  protected:
    // Escape on the board's keyboard: the program ends with 0, the kiosk with it, and it stays
    // stopped.
    void expectEscapeEndsTheKiosk() {
        waitForProgram();
        board->pressKey("esc");
        step("Escape typed on the board's keyboard");
        EXPECT_TRUE(
            harness::pollUntil(1min, 1s, [&] { return unitValue("ActiveState") == "inactive"; }))
            << "the kiosk was still " << unitValue("ActiveState") << " after Escape; its journal:\n"
            << journal();
        EXPECT_EQ(unitValue("Result"), "success");
        EXPECT_EQ(unitValue("ExecMainStatus"), "0");
        EXPECT_TRUE(harness::holdsFor(
            10s, 1s,
            [&] { return unitValue("ActiveState") == "inactive" && programPid().empty(); }))
            << "the kiosk came back after Escape; its journal:\n"
            << journal();
    }
};

TEST_F(KioskBoot, ShowsTheStaticFromPowerOnRecoversStopsOnEscapeAndComesBackOnReboot) {
    ASSERT_NO_FATAL_FAILURE(expectStaticFromPowerOn());
    // Debian's own default target is the graphical one.
    EXPECT_EQ(trimmed(board->read("systemctl get-default").value_or("")), "graphical.target");

    // A crashed program: the kiosk starts it again, and the static comes back.
    const std::string crashed = programPid();
    ASSERT_FALSE(crashed.empty());
    ASSERT_TRUE(board->read("kill -SEGV " + crashed));
    step("the program was killed with SIGSEGV");
    waitForProgram(crashed);
    const auto afterCrash = waitForStatic();
    EXPECT_TRUE(afterCrash && waitForStatic(afterCrash));

    // A killed cage: systemd starts the kiosk again.
    const std::string cage = trimmed(board->read("pgrep -x cage").value_or(""));
    ASSERT_FALSE(cage.empty());
    EXPECT_EQ(unitValue("NRestarts"), "0")
        << "systemd started the kiosk again before; its journal:\n"
        << journal();
    ASSERT_TRUE(board->read("kill -KILL " + cage));
    step("cage was killed");
    std::string seen;
    EXPECT_TRUE(harness::pollUntil(STATIC_LIMIT, 1s,
                                   [&] {
                                       seen = unitValue("ActiveState") + " after " +
                                              unitValue("NRestarts") + " restarts";
                                       return seen == "active after 1 restarts";
                                   }))
        << "systemd did not start the kiosk again once after cage was killed (it is " << seen
        << "); its journal:\n"
        << journal();
    waitForProgram();
    EXPECT_TRUE(waitForStatic());

    // A reboot into a console boot: the static comes back with no other action.
    const auto firstBoot = board->read("cat /proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(firstBoot.has_value()) << "the board's shell did not say which boot this is";
    const std::string bootId = trimmed(*firstBoot);
    ASSERT_TRUE(board->read("systemctl set-default multi-user.target"));
    board->shell("systemctl reboot", 5s);
    step("rebooting into a console boot");
    ASSERT_TRUE(harness::pollUntil(harness::Deadline(BOOT_LIMIT), 2s,
                                   [&] {
                                       const auto id =
                                           board->shell("cat /proc/sys/kernel/random/boot_id", 5s);
                                       return id && id->status == 0 &&
                                              trimmed(id->output) != bootId;
                                   }))
        << "the board did not come back from its reboot; its console:\n"
        << board->consoleTail();
    ASSERT_TRUE(board->waitForShell(harness::Deadline(BOOT_LIMIT)));
    EXPECT_EQ(trimmed(board->read("systemctl get-default").value_or("")), "multi-user.target");
    const auto graphical = board->shell("systemctl is-active graphical.target");
    ASSERT_TRUE(graphical.has_value()) << "the board's shell did not answer after the reboot";
    EXPECT_EQ(trimmed(graphical->output), "inactive");
    const auto afterReboot = waitForStatic();
    ASSERT_TRUE(afterReboot);

    expectEscapeEndsTheKiosk();
}

TEST_F(KioskBoot, WaitsForAScreenThatComesLateAndSaysOnceWhatItLacks) {
    // No screen's driver at boot: the kiosk waits, saying so once, and shows the static as soon
    // as the driver is loaded.
    ASSERT_NO_FATAL_FAILURE(powerOn("modprobe.blacklist=virtio_gpu"));
    const std::string waiting = "tessavin-kiosk: waiting for a screen";
    EXPECT_TRUE(
        harness::pollUntil(STATIC_LIMIT, 1s, [&] { return countInJournal(waiting) == "1"; }))
        << "the kiosk did not say it waits for a screen; its journal:\n"
        << journal();
    EXPECT_EQ(unitValue("ActiveState"), "active");
    EXPECT_TRUE(programPid().empty());
    step("the kiosk waits for a screen");
    // The driver makes the screen's device before udev has set it up for the seat, and until
    // then logind will not hand it to cage, as at a busy boot: with udev held, the kiosk goes on
    // waiting, and is not started again.
    ASSERT_TRUE(board->read("udevadm control --stop-exec-queue && modprobe virtio_gpu"));
    step("the screen's driver is loaded, with udev held");
    EXPECT_TRUE(harness::holdsFor(15s, 1s,
                                  [&] {
                                      return unitValue("ActiveState") == "active" &&
                                             unitValue("NRestarts") == "0" && programPid().empty();
                                  }))
        << "the kiosk did not wait for udev; its journal:\n"
        << journal();
    ASSERT_TRUE(board->read("udevadm control --start-exec-queue"));
    step("udev goes on");
    ASSERT_TRUE(waitForStatic());
    EXPECT_EQ(unitValue("NRestarts"), "0") << "the kiosk was started again; its journal:\n"
                                           << journal();

    // Stopped, it stops in time: systemd did not have to kill it.
    ASSERT_TRUE(board->read("systemctl stop " + std::string(UNIT)));
    EXPECT_EQ(unitValue("ActiveState"), "inactive");
    EXPECT_EQ(unitValue("Result"), "success")
        << trimmed(board->read("cage -v 2>&1").value_or("")) << "; its journal:\n"
        << journal();

    // What the kiosk needs and lacks: each ends it once, with one line, and no restart.
    struct Lack {
        std::string what;
        std::string breaks;
        std::string mends;
        std::string line;
        std::string status;
    };
    const std::string dropIns = "/run/systemd/system/" + std::string(UNIT) + ".d";
    const Lack lacks[] = {
        {"cage", "mv /usr/bin/cage /usr/bin/cage.away", "mv /usr/bin/cage.away /usr/bin/cage",
         "tessavin-kiosk: cage is not installed", "78"},
        {"Xwayland", "mv /usr/bin/Xwayland /usr/bin/Xwayland.away",
         "mv /usr/bin/Xwayland.away /usr/bin/Xwayland", "tessavin-kiosk: Xwayland is not installed",
         "78"},
        {"polkit", "mv /usr/share/dbus-1/system-services/org.freedesktop.PolicyKit1.service /root/",
         "mv /root/org.freedesktop.PolicyKit1.service /usr/share/dbus-1/system-services/",
         "tessavin-kiosk: cage cannot take the seat without polkitd or seatd", "78"},
        {"its user",
         "mkdir -p " + dropIns + " && printf '[Service]\\nUser=nosuchuser\\n' >" + dropIns +
             "/user.conf && systemctl daemon-reload",
         "rm -r " + dropIns + " && systemctl daemon-reload", "Failed at step USER spawning", "217"},
    };
    for (const Lack& lack : lacks) {
        SCOPED_TRACE("without " + lack.what);
        ASSERT_TRUE(board->read(lack.breaks));
        ASSERT_TRUE(board->read("systemctl reset-failed " + std::string(UNIT) +
                                "; systemctl start --no-block " + UNIT));
        EXPECT_TRUE(
            harness::pollUntil(1min, 1s, [&] { return unitValue("ActiveState") == "failed"; }))
            << "the kiosk is " << unitValue("ActiveState") << "; its journal:\n"
            << journal();
        EXPECT_TRUE(harness::holdsFor(
            10s, 1s,
            [&] { return unitValue("ActiveState") == "failed" && unitValue("NRestarts") == "0"; }))
            << "the kiosk was tried again; its journal:\n"
            << journal();
        EXPECT_EQ(unitValue("ExecMainStatus"), lack.status);
        const std::string lines = countInJournal(lack.line);
        EXPECT_EQ(lines, "1") << "the journal says it " << lines << " times:\n" << journal();
        ASSERT_TRUE(board->read(lack.mends));
    }
    // With all of it back, the kiosk shows the static again.
    ASSERT_TRUE(board->read("systemctl reset-failed " + std::string(UNIT) +
                            "; systemctl start --no-block " + UNIT));
    EXPECT_TRUE(waitForStatic());
}

// The kiosk on an arm64 board, as on a Raspberry Pi: from power-on, the static; Escape ends it.
using Arm64KioskBoot = KioskBoot;

TEST_F(Arm64KioskBoot, ShowsTheStaticFromPowerOnAndStopsOnEscape) {
    ASSERT_NO_FATAL_FAILURE(expectStaticFromPowerOn());
    EXPECT_EQ(trimmed(board->read("uname -m").value_or("")), "aarch64");
    expectEscapeEndsTheKiosk();
}

// A desktop board: the display manager logs its user into labwc at boot, and labwc's autostart
// entry, as the doc gives it, brings the static up with no other action; Escape ends it and
// leaves the desktop.
using LabwcBoot = Board;

TEST_F(LabwcBoot, ShowsTheStaticFromPowerOnThroughTheAutologinAndStopsOnEscape) {
    ASSERT_NO_FATAL_FAILURE(expectStaticFromPowerOn());
    EXPECT_EQ(trimmed(board->read("systemctl get-default").value_or("")), "graphical.target");
    // The program runs in the owner's own session, which the autologin opened.
    const std::string pid = waitForProgram();
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(trimmed(board->read("ps -o user= -p " + pid).value_or("")), "owner");
    const std::string session =
        trimmed(board->read("loginctl show-user owner --value -p Display").value_or(""));
    EXPECT_FALSE(session.empty()) << "the owner has no graphical session";
    EXPECT_EQ(
        trimmed(board->read("loginctl show-session " + session + " --value -p Type").value_or("")),
        "wayland");

    board->pressKey("esc");
    step("Escape typed on the board's keyboard");
    EXPECT_TRUE(harness::pollUntil(1min, 1s, [&] { return programPid().empty(); }))
        << "the program still runs after Escape; the journal:\n"
        << journal();
    EXPECT_TRUE(harness::holdsFor(10s, 1s, [&] { return programPid().empty(); }))
        << "the program came back after Escape";
    EXPECT_TRUE(board->read("pgrep -u owner -x labwc")) << "the desktop ended with the program";
}

} // namespace
