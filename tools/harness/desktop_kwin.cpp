// KDE's kwin_wayland, virtual, with its Xwayland and (for the idle tests) its screen locker;
// keys and pointer go into kwin through its fake-input protocol, as a device's would.
#include "compositor.h"
#include "desktop_kinds.h"
#include "desktops.h"
#include "input.h"
#include "output.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace harness {

namespace {

constexpr const char* SOCKET = "tessavin";

// Through kwin's fake-input protocol (tools/kwin_input), on kwin's Wayland socket.
class KwinFakeInput : public Input {
  public:
    explicit KwinFakeInput(std::string runtimeDirectory) : runtime_(std::move(runtimeDirectory)) {}
    void pressKey(unsigned long keysym) override {
        run({"key", std::to_string(linuxKeyCode(keysym))});
    }
    void movePointer(int x, int y) override {
        run({"motion", std::to_string(x), std::to_string(y)});
    }

  private:
    void run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {TESSAVIN_KWIN_INPUT};
        command.insert(command.end(), arguments.begin(), arguments.end());
        runCommand(command, waylandClient(runtime_, SOCKET));
    }
    std::string runtime_;
};

// What kwin shows, through its ScreenShot2 interface on the session's bus
// (tools/kwin_screenshot), as Spectacle reads it.
class KwinScreenShot : public OutputReader {
  public:
    explicit KwinScreenShot(std::string busAddress) : bus_(std::move(busAddress)) {}
    xprobe::Capture read() override {
        return fromPpm(outputOf({TESSAVIN_KWIN_SCREENSHOT}, {{"DBUS_SESSION_BUS_ADDRESS", bus_}}));
    }

  private:
    std::string bus_;
};

// kwin takes screenshots only for a program that a desktop file lists with that interface, as
// Spectacle's own lists it; this one names the tests' reader.
void allowScreenShots(const UserSession& session) {
    const std::string applications = session.folder() + "/home/.local/share/applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications + "/org.tessavin.kwin_screenshot.desktop")
        << "[Desktop Entry]\nType=Application\nName=kwin_screenshot\nNoDisplay=true\nExec="
        << std::filesystem::canonical(TESSAVIN_KWIN_SCREENSHOT).string()
        << "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
}

} // namespace

std::optional<std::string> kwinUnavailable() {
    if (const auto missing = missingProgram({"kwin_wayland", "dbus-daemon"})) {
        return missing;
    }
    if (std::string(TESSAVIN_KWIN_INPUT).empty()) {
        return "kwin_input was not built: it needs libwayland-dev and plasma-wayland-protocols";
    }
    return std::nullopt;
}

std::unique_ptr<Desktop> startKwinWayland(const DesktopKind& kind, const DesktopOptions& options,
                                          std::unique_ptr<XServer>) {
    auto parts = std::make_unique<CompositorParts>(options.idle);
    const UserSession& session = parts->session;
    allowScreenShots(session);
    if (options.programsScaleThemselves) {
        // What the display settings write for "Apply scaling themselves": Xwayland at the
        // outputs' scale, so X programs see the screen in its own pixels.
        std::filesystem::create_directories(session.folder() + "/home/.config");
        std::ofstream(session.folder() + "/home/.config/kwinrc")
            << "[Xwayland]\nScale=" << options.scale << "\n";
    }
    Environment environment = session.environment();
    environment.emplace("QT_QPA_PLATFORM", std::nullopt);
    // Its fake-input protocol is for clients that a desktop file names; the tests' own input
    // tool has none, so this compositor takes every client's requests.
    environment.emplace("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
    // kwin starts the programs it is given on its own Xwayland, with DISPLAY set: one that
    // writes DISPLAY down tells the display kwin chose.
    const std::string log = session.runtimeDirectory() + "/display";
    std::vector<std::string> arguments = {"--virtual",      "--xwayland",
                                          "--socket",       SOCKET,
                                          "--width",        std::to_string(options.width),
                                          "--height",       std::to_string(options.height),
                                          "--output-count", std::to_string(options.monitors),
                                          "--scale",        std::to_string(options.scale)};
    // Its screen locker runs inside it; only the idle tests want it.
    if (options.idle.after.count() == 0) {
        arguments.push_back("--no-lockscreen");
    }
    arguments.push_back("sh -c '" + reportDisplays(log) + "'");
    Process& kwin = parts->start("kwin_wayland", arguments, environment);
    Desktop::About about{
        .display = waitForReportedDisplays(log, kwin, "kwin_wayland").x,
        .version = firstLineOf({"kwin_wayland", "--version"}),
        .busAddress = session.busAddress(),
        // Its --width and --height are the outputs' size before the scale.
        .outputWidth = static_cast<int>(std::lround(options.width * options.scale)),
        .outputHeight = static_cast<int>(std::lround(options.height * options.scale))};
    waitUntilManaging(about.display, kwin, "kwin's X window manager");
    if (options.idle.after.count() > 0) {
        waitForOwners(about.busAddress, {"org.freedesktop.ScreenSaver"}, {&kwin});
    }
    auto input = std::make_unique<KwinFakeInput>(session.runtimeDirectory());
    // Its screenshots come from a plugin of its own, which kwin 6 leaves out, or whose every
    // screenshot it cancels, where it cannot composite with OpenGL: tried once here.
    std::unique_ptr<OutputReader> output;
    BusClient bus(about.busAddress);
    if (pollUntil(std::chrono::seconds(5), std::chrono::milliseconds(50),
                  [&] { return bus.hasOwner("org.kde.KWin.ScreenShot2"); })) {
        // kwin's own refusal (kwin_screenshot's status 3) leaves the output unread, with its
        // words; any other failure of the reader is a fault of the suite's, and throws.
        const auto probe = startCommand({TESSAVIN_KWIN_SCREENSHOT}, {},
                                        {{"DBUS_SESSION_BUS_ADDRESS", about.busAddress}});
        const auto ending = probe->waitFor(std::chrono::seconds(60));
        if (ending && ending->exited && ending->status == 0) {
            output = std::make_unique<KwinScreenShot>(about.busAddress);
        } else if (ending && ending->exited && ending->status == 3) {
            std::string why = probe->errorTail(1);
            while (!why.empty() && why.back() == '\n') {
                why.pop_back();
            }
            about.outputNote = about.version + " takes no screenshot here: " + why;
        } else {
            throw std::runtime_error("kwin_screenshot " +
                                     howItEnded(ending, std::chrono::seconds(60)) + ": " +
                                     probe->errorTail());
        }
    } else {
        about.outputNote = about.version + " offers no org.kde.KWin.ScreenShot2 here";
    }
    // kwin 6 says so where its virtual backend has no OpenGL to composite with here.
    const std::string noOpenGl = "Configured compositor not supported by Platform";
    if (!output && kwin.standardError().find(noOpenGl) != std::string::npos) {
        about.outputNote += " (it says \"" + noOpenGl + "\": no OpenGL on its virtual backend)";
    }
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input),
                                     std::move(output));
}

} // namespace harness
