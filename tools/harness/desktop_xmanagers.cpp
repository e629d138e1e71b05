// The X desktops: an X server of their own (or of the caller's) with openbox, i3, mutter's X11
// session or no window manager at all; input arises in the server, through XTest.
#include "desktop_parts.h"
#include "desktops.h"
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
};

class XDesktop : public Desktop {
  public:
    // With no command, the server alone.
    XDesktop(const DesktopKind& kind, const DesktopOptions& options,
             std::unique_ptr<XServer> server, const std::optional<ManagerCommand>& manager)
        : Desktop(kind),
          server_(server ? std::move(server)
                         : std::make_unique<Xvfb>(options.width, options.height, options.depth)) {
        name_ = server_->name();
        if (options.idle.after.count() > 0) {
            // GNOME's session services need mutter on the session's bus, for its idle monitor.
            session_ = std::make_unique<UserSession>(options.idle);
            busAddress_ = session_->busAddress();
        }
        if (manager) {
            startManager(*manager);
        }
        if (session_) {
            idle_ = std::make_unique<GnomeIdleServices>(*session_, name_, options.idle);
        }
    }

    ~XDesktop() override {
        // The session's services before the manager they talk to, the server and bus last.
        idle_.reset();
        if (manager_) {
            manager_->terminate();
        }
        manager_.reset();
        server_.reset();
        session_.reset();
    }

    void killManager() override {
        if (!manager_) {
            Desktop::killManager();
        }
        manager_->kill();
    }

  private:
    void startManager(const ManagerCommand& manager) {
        Environment environment = session_ ? session_->environment() : Environment{};
        for (const auto& [key, value] : manager.environment) {
            environment[key] = value;
        }
        environment["DISPLAY"] = name_;
        const std::string& program = manager.command.front();
        manager_ = std::make_unique<Process>(
            program, std::vector<std::string>(manager.command.begin() + 1, manager.command.end()),
            environment);
        if (!manager.ready.empty()) {
            xprobe::Connection x(name_);
            waitUntil([&] { return x.rootHas(manager.ready); }, *manager_, program);
        }
        waitUntilManaging(name_, *manager_, program);
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<UserSession> session_;
    std::unique_ptr<GnomeIdleServices> idle_;
};

} // namespace

std::unique_ptr<Desktop> startBareX(const DesktopKind& kind, const DesktopOptions& options,
                                    std::unique_ptr<XServer> server) {
    return std::make_unique<XDesktop>(kind, options, std::move(server), std::nullopt);
}

std::unique_ptr<Desktop> startOpenbox(const DesktopKind& kind, const DesktopOptions& options,
                                      std::unique_ptr<XServer> server) {
    return std::make_unique<XDesktop>(kind, options, std::move(server),
                                      ManagerCommand{{"openbox", "--sm-disable"}, {}, {}});
}

std::unique_ptr<Desktop> startI3(const DesktopKind& kind, const DesktopOptions& options,
                                 std::unique_ptr<XServer> server) {
    // The packaged configuration keeps i3's first-start wizard away. i3-msg finds i3 through
    // the socket path on the root, which i3 may set after its check window.
    return std::make_unique<XDesktop>(
        kind, options, std::move(server),
        ManagerCommand{{"i3", "-c", "/etc/i3/config"}, {}, "I3_SOCKET_PATH"});
}

namespace {

class MutterX11Desktop : public XDesktop {
  public:
    MutterX11Desktop(const DesktopKind& kind, const DesktopOptions& options,
                     std::unique_ptr<XServer> server)
        : XDesktop(kind, options, std::move(server),
                   // Its own account of where it placed each window and when it framed it, for
                   // a test to tell mutter's placement from the program's.
                   ManagerCommand{{"mutter", "--x11", "--replace", "--sm-disable"},
                                  {{"MUTTER_VERBOSE", "1"}, {"MUTTER_DEBUG", "placement,x11"}},
                                  {}}) {
        version_ = firstLineOf({"mutter", "--version"});
    }
};

} // namespace

std::unique_ptr<Desktop> startMutterX11(const DesktopKind& kind, const DesktopOptions& options,
                                        std::unique_ptr<XServer> server) {
    return std::make_unique<MutterX11Desktop>(kind, options, std::move(server));
}

// Whether this machine's mutter still offers an X11 session (--x11); GNOME 50's has none.
std::optional<std::string> mutterX11Unavailable() {
    const auto help = startCommand({"mutter"}, {"--help"}, {});
    help->waitFor(std::chrono::seconds(30));
    if ((help->standardOutput() + help->standardError()).find("--x11") != std::string::npos) {
        return std::nullopt;
    }
    return firstLineOf({"mutter", "--version"}) + " has no X11 session (no --x11)";
}

} // namespace harness
