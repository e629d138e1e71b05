// A Desktop: an X server with a window manager of each kind (or none), or a Wayland session;
// which desktops this machine can run; and input the way a user's devices give it.
#include "desktops.h"

#include "waiting.h"
#include "xprobe.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace session {

Desktop::Desktop(Manager manager, int width, int height, int depth, IdleSession idle, int monitors)
    : kind_(manager), idle_(idle) {
    if (monitors != 1 && manager != Manager::MutterWayland && manager != Manager::KwinWayland) {
        throw std::logic_error("monitors of their own are for the Wayland sessions; an X desk "
                               "of several is a DummyXorg");
    }
    switch (manager) {
    case Manager::Weston:
        startWeston(width, height);
        break;
    case Manager::MutterWayland:
        startMutterWayland(width, height, monitors);
        break;
    case Manager::KwinWayland:
        startKwinWayland(width, height, monitors);
        break;
    default:
        xvfb_ = std::make_unique<VirtualDisplay>(width, height, depth);
        name_ = xvfb_->name();
        startManager(manager);
    }
    startIdleServices(manager);
    if (manager == Manager::MutterWayland) {
        // Opened now, as a remote desktop connects before it types: mutter makes the session's
        // virtual keyboard and pointer when it starts, and events sent before they are there
        // are lost.
        remoteDesktop();
    }
}

Desktop::Desktop(Manager manager, std::unique_ptr<VirtualDisplay> server)
    : kind_(manager), xvfb_(std::move(server)), name_(xvfb_->name()) {
    startManager(manager);
}

namespace {

// Whether this machine's mutter still offers an X11 session (--x11); GNOME 50's has none.
bool mutterRunsOnX11() {
    const auto help = startCommand({"mutter"}, {"--help"}, {});
    help->waitFor(std::chrono::seconds(30));
    return (help->standardOutput() + help->standardError()).find("--x11") != std::string::npos;
}

} // namespace

std::optional<std::string> unavailable(Manager manager) {
    if (manager == Manager::Mutter && !mutterRunsOnX11()) {
        return firstLineOf({"mutter", "--version"}) + " has no X11 session (no --x11)";
    }
    return std::nullopt;
}

void Desktop::waitUntilManaging(const std::string& what) {
    xprobe::Connection x(name_);
    // A manager names its check window before it is through starting, and one still starting
    // on a loaded machine (openbox reading its fonts the first time) can drop a window's map
    // request for good; freeglut then waits for the map for ever. A user starts the program on
    // a desktop that is up; so do the tests: once a window of the harness's own is managed.
    waitUntil([&] { return x.managerRunning() && x.managesNewWindows(std::chrono::seconds(2)); },
              *manager_, what + " (managing windows)", std::chrono::seconds(90));
}

void Desktop::startManager(Manager manager) {
    std::vector<std::string> command;
    // GNOME's session services need mutter on the session's bus, for its idle monitor.
    Environment environment = manager == Manager::Mutter && idle_.after.count() > 0
                                  ? sessionEnvironment()
                                  : Environment{};
    environment["DISPLAY"] = name_;
    // What the manager sets on the root once it takes requests, beyond the EWMH check.
    std::string ready;
    switch (manager) {
    case Manager::Openbox:
        command = {"openbox", "--sm-disable"};
        break;
    case Manager::I3:
        // The packaged configuration keeps i3's first-start wizard away. i3-msg finds i3 through
        // the socket path on the root, which i3 may set after its check window.
        command = {"i3", "-c", "/etc/i3/config"};
        ready = "I3_SOCKET_PATH";
        break;
    case Manager::Mutter:
        command = {"mutter", "--x11", "--replace", "--sm-disable"};
        version_ = firstLineOf({"mutter", "--version"});
        // Its own account of where it placed each window and when it framed it, for a test
        // to tell mutter's placement from the program's.
        environment.emplace("MUTTER_VERBOSE", "1");
        environment.emplace("MUTTER_DEBUG", "placement,x11");
        break;
    case Manager::None:
        return;
    default:
        throw std::logic_error("a Wayland compositor is a desktop of its own, not a manager");
    }
    manager_ = std::make_unique<Process>(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()), environment);
    if (!ready.empty()) {
        xprobe::Connection x(name_);
        waitUntil([&] { return x.rootHas(ready); }, *manager_, command.front());
    }
    waitUntilManaging(command.front());
}

bool Desktop::typesThroughCompositor() const {
    return kind_ == Manager::MutterWayland || kind_ == Manager::KwinWayland;
}

void Desktop::pressKey(unsigned long keysym) {
    if (typesThroughCompositor()) {
        pressWaylandKey(keysym);
    } else {
        xprobe::Connection(name_).pressKey(keysym);
    }
}

void Desktop::movePointer(int x, int y) {
    if (typesThroughCompositor()) {
        moveWaylandPointer(x, y);
    } else {
        xprobe::Connection(name_).movePointer(x, y);
    }
    pointerX_ = x;
    pointerY_ = y;
}

std::string Desktop::managerLog() const {
    return manager_ ? manager_->standardError() : std::string();
}

void Desktop::killManager() {
    if (manager_ && manager_->running()) {
        ::kill(manager_->pid(), SIGKILL);
        manager_->waitFor(std::chrono::seconds(10));
    }
}

Desktop::~Desktop() {
    // The session's services before the compositor they talk to, the buses last.
    remote_.reset();
    for (auto& service : services_) {
        service->terminate();
    }
    services_.clear();
    if (manager_) {
        manager_->terminate();
    }
    xvfb_.reset();
    systemBus_.reset();
    bus_.reset();
    authority_.reset();
    if (!sessionFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(sessionFolder_, ignored);
    }
}

} // namespace session
