// KDE's kwin_wayland, virtual, with its Xwayland and (for the idle tests) its screen locker;
// keys and pointer go into kwin through its fake-input protocol, as a device's would.
#include "desktop_parts.h"
#include "desktops.h"

#include <X11/keysym.h>

#include <cstdint>
#include <stdexcept>

namespace harness {

namespace {

class KwinDesktop : public CompositorDesktop {
  public:
    KwinDesktop(const DesktopKind& kind, const DesktopOptions& options)
        : CompositorDesktop(kind, options.idle) {
        Environment environment = session_->environment();
        environment.emplace("QT_QPA_PLATFORM", std::nullopt);
        // Its fake-input protocol is for clients that a desktop file names; the tests' own
        // input tool has none, so this compositor takes every client's requests.
        environment.emplace("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
        version_ = firstLineOf({"kwin_wayland", "--version"});
        // kwin starts the programs it is given on its own Xwayland, with DISPLAY set: one that
        // writes DISPLAY down tells the display kwin chose.
        const std::string log = session_->runtimeDirectory() + "/display";
        std::vector<std::string> arguments = {"--virtual",      "--xwayland",
                                              "--socket",       "tessavin",
                                              "--width",        std::to_string(options.width),
                                              "--height",       std::to_string(options.height),
                                              "--output-count", std::to_string(options.monitors)};
        // Its screen locker runs inside it; only the idle tests want it.
        if (options.idle.after.count() == 0) {
            arguments.push_back("--no-lockscreen");
        }
        arguments.push_back("sh -c '" + reportDisplays(log) + "'");
        manager_ = std::make_unique<Process>("kwin_wayland", arguments, environment,
                                             Spawn{.ownGroup = true});
        name_ = waitForReportedDisplays(log, *manager_, "kwin_wayland").x;
        waitUntilManaging(name_, *manager_, "kwin's X window manager");
        if (options.idle.after.count() > 0) {
            waitForOwners(busAddress_, {"org.freedesktop.ScreenSaver"}, {manager_.get()});
        }
    }

    void pressKey(unsigned long keysym) override {
        input({"key", std::to_string(linuxKeyCode(keysym))});
    }
    void movePointer(int x, int y) override {
        input({"motion", std::to_string(x), std::to_string(y)});
    }

  private:
    void input(const std::vector<std::string>& arguments) {
        const std::string tool = TESSAVIN_KWIN_INPUT;
        if (tool.empty()) {
            throw std::runtime_error("kwin_input was not built: it needs libwayland-dev and "
                                     "plasma-wayland-protocols");
        }
        std::vector<std::string> command = {tool};
        command.insert(command.end(), arguments.begin(), arguments.end());
        runCommand(command, {{"XDG_RUNTIME_DIR", session_->runtimeDirectory()},
                             {"WAYLAND_DISPLAY", "tessavin"}});
    }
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
    return std::make_unique<KwinDesktop>(kind, options);
}

} // namespace harness
