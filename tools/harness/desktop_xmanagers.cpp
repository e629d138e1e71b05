// The X desktops: an X server of their own (or of the caller's) with openbox, i3, GNOME Shell's
// X11 session or no window manager at all; input arises in the server, through XTest.
#include "bus.h"
#include "compositor.h"
#include "desktop_kinds.h"
#include "desktops.h"
#include "input.h"
#include "session.h"
#include "xprobe.h"

#include <optional>
#include <stdexcept>

namespace harness {

namespace {

// How one X window manager is started.
struct ManagerCommand {
    std::vector<std::string> command;
    Environment environment;
    // What the manager sets on the root once it takes requests, beyond the EWMH check.
    std::string ready;
    // GNOME Shell, in a session of its own with a stand-in system bus, as on Wayland.
    bool gnomeShell = false;
};

// The session's services go before the manager they talk to, the server and the buses last.
struct XParts : Desktop::Parts {
    std::unique_ptr<Bus> systemBus;
    std::unique_ptr<UserSession> session;
    std::unique_ptr<XServer> server;
    std::unique_ptr<Process> windowManager;
    std::unique_ptr<GnomeIdleServices> idle;
};

// An X server of its own (or the caller's) with the manager, where there is one, and the idle
// services; `version` is the manager's as it reports it, where the tests need it.
std::unique_ptr<Desktop> startX(const DesktopKind& kind, const DesktopOptions& options,
                                std::unique_ptr<XServer> server,
                                const std::optional<ManagerCommand>& manager,
                                std::string version = "") {
    auto parts = std::make_unique<XParts>();
    parts->server = server ? std::move(server)
                           : std::make_unique<Xvfb>(options.width, options.height, options.depth);
    const std::string display = parts->server->name();
    const bool shell = manager && manager->gnomeShell;
    if (options.idle.after.count() > 0 || shell) {
        // GNOME's session services need mutter on the session's bus, for its idle monitor.
        parts->session = std::make_unique<UserSession>(options.idle);
    }
    if (manager) {
        Environment environment = parts->session ? parts->session->environment() : Environment{};
        if (shell) {
            prepareGnomeShellHome(*parts->session);
            parts->systemBus = std::make_unique<Bus>(Bus::Kind::System);
            environment["DBUS_SYSTEM_BUS_ADDRESS"] = parts->systemBus->address();
        }
        for (const auto& [key, value] : manager->environment) {
            environment[key] = value;
        }
        environment["DISPLAY"] = display;
        const std::string& program = manager->command.front();
        parts->windowManager = std::make_unique<Process>(
            program, std::vector<std::string>(manager->command.begin() + 1, manager->command.end()),
            environment, Spawn{.endGently = true});
        if (!manager->ready.empty()) {
            xprobe::Connection x(display);
            waitUntil([&] { return x.rootHas(manager->ready); }, *parts->windowManager, program);
        }
        waitUntilManaging(display, *parts->windowManager, program);
        if (shell) {
            XTestInput input(display);
            finishGnomeShellStart(*parts->windowManager, parts->session->busAddress(), input,
                                  false);
        }
        parts->manager = parts->windowManager.get();
        parts->xManager = true;
    }
    if (parts->session) {
        parts->idle = std::make_unique<GnomeIdleServices>(*parts->session, display, options.idle);
    }
    Desktop::About about{.display = display,
                         .version = std::move(version),
                         .busAddress = parts->session ? parts->session->busAddress() : ""};
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts),
                                     std::make_unique<XTestInput>(display));
}

} // namespace

std::unique_ptr<Desktop> startBareX(const DesktopKind& kind, const DesktopOptions& options,
                                    std::unique_ptr<XServer> server) {
    return startX(kind, options, std::move(server), std::nullopt);
}

std::unique_ptr<Desktop> startOpenbox(const DesktopKind& kind, const DesktopOptions& options,
                                      std::unique_ptr<XServer> server) {
    return startX(kind, options, std::move(server),
                  ManagerCommand{.command = {"openbox", "--sm-disable"}});
}

std::unique_ptr<Desktop> startI3(const DesktopKind& kind, const DesktopOptions& options,
                                 std::unique_ptr<XServer> server) {
    // The packaged configuration keeps i3's first-start wizard away. i3-msg finds i3 through
    // the socket path on the root, which i3 may set after its check window.
    return startX(
        kind, options, std::move(server),
        ManagerCommand{.command = {"i3", "-c", "/etc/i3/config"}, .ready = "I3_SOCKET_PATH"});
}

std::unique_ptr<Desktop> startGnomeShellX11(const DesktopKind& kind, const DesktopOptions& options,
                                            std::unique_ptr<XServer> server) {
    // Its mutter's own account of where it placed each window and when it framed it, for a
    // test to tell mutter's placement from the program's.
    return startX(
        kind, options, std::move(server),
        ManagerCommand{.command = {"gnome-shell", "--x11", "--replace", "--sm-disable"},
                       .environment = {{"MUTTER_VERBOSE", "1"}, {"MUTTER_DEBUG", "placement,x11"}},
                       .gnomeShell = true},
        firstLineOf({"gnome-shell", "--version"}) + " (" + firstLineOf({"mutter", "--version"}) +
            ")");
}

// Whether this machine's GNOME Shell still offers an X11 session (--x11); GNOME 50's has none.
std::optional<std::string> gnomeShellX11Unavailable() {
    if (everythingPrintedBy({"gnome-shell", "--help"}).find("--x11") != std::string::npos) {
        return std::nullopt;
    }
    return firstLineOf({"gnome-shell", "--version"}) + " has no X11 session (no --x11)";
}

} // namespace harness
