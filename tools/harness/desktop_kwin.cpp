// KDE's kwin_wayland, virtual, with its Xwayland and (for the idle tests) its screen locker;
// keys and pointer go into kwin through its fake-input protocol, as a device's would.
#include "compositor.h"
#include "desktops.h"
#include "input.h"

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
        runCommand(command, {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", SOCKET}});
    }
    std::string runtime_;
};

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
                                          "--output-count", std::to_string(options.monitors)};
    // Its screen locker runs inside it; only the idle tests want it.
    if (options.idle.after.count() == 0) {
        arguments.push_back("--no-lockscreen");
    }
    arguments.push_back("sh -c '" + reportDisplays(log) + "'");
    Process& kwin = parts->start("kwin_wayland", arguments, environment);
    Desktop::About about{.display = waitForReportedDisplays(log, kwin, "kwin_wayland").x,
                         .version = firstLineOf({"kwin_wayland", "--version"}),
                         .busAddress = session.busAddress()};
    waitUntilManaging(about.display, kwin, "kwin's X window manager");
    if (options.idle.after.count() > 0) {
        waitForOwners(about.busAddress, {"org.freedesktop.ScreenSaver"}, {&kwin});
    }
    auto input = std::make_unique<KwinFakeInput>(session.runtimeDirectory());
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input));
}

} // namespace harness
