// The Wayland sessions of a Desktop: Weston, GNOME's mutter and KDE's kwin with their Xwayland,
// each on a session bus and in folders of its own; GNOME's and KDE's idle services; and input
// sent into the compositor, as a user's devices send it.
#include "desktops.h"

#include "waiting.h"
#include "xprobe.h"

#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace session {

namespace {

constexpr const char* GNOME_SESSION = "/usr/libexec/gnome-session-binary";
constexpr const char* GNOME_SESSION_SERVICE = "/usr/libexec/gnome-session-service";
constexpr const char* SCREENSAVER_PROXY = "/usr/libexec/gsd-screensaver-proxy";
constexpr const char* MUTTER_REMOTE = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* MUTTER_REMOTE_SESSION = "org.gnome.Mutter.RemoteDesktop.Session";

// The Linux input key codes of the keys the tests press, for kwin's fake input.
std::uint32_t linuxKeyCode(unsigned long keysym) {
    switch (keysym) {
    case XK_Escape:
        return 1;
    case XK_q:
        return 16;
    case XK_space:
        return 57;
    default:
        throw std::logic_error("no Linux key code known for keysym " + std::to_string(keysym));
    }
}

void runKwinInput(const std::string& runtime, const std::vector<std::string>& arguments) {
    const std::string tool = TESSAVIN_KWIN_INPUT;
    if (tool.empty()) {
        throw std::runtime_error("kwin_input was not built: it needs libwayland-dev and "
                                 "plasma-wayland-protocols");
    }
    std::vector<std::string> command = {tool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    runCommand(command, {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", "tessavin"}});
}

// Presses and releases a key in a remote-desktop session of mutter's; false when mutter did not
// take it.
bool typeRemotely(BusClient& client, const std::string& session, unsigned long keysym) {
    for (const bool pressed : {true, false}) {
        if (!client.call(MUTTER_REMOTE, session, MUTTER_REMOTE_SESSION, "NotifyKeyboardKeysym",
                         {Argument::uint32(static_cast<std::uint32_t>(keysym)),
                          Argument::boolean(pressed)})) {
            return false;
        }
    }
    return true;
}

// The display named after `marker` in `text` (up to a blank, a comma or the line's end).
std::optional<std::string> displayAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    const std::size_t end =
        at == std::string::npos ? at : text.find_first_of(", \n", at + marker.size());
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(at + marker.size(), end - at - marker.size());
}

} // namespace

template <typename Text>
void Desktop::waitForDisplay(Text text, const std::string& marker, const std::string& what) {
    waitUntil(
        [&] {
            const auto display = displayAfter(text(), marker);
            name_ = display.value_or("");
            return display.has_value();
        },
        *manager_, what);
}

Environment Desktop::sessionEnvironment() {
    if (sessionFolder_.empty()) {
        // Private folders, as a login gives: the compositor's Wayland socket and its Xwayland's
        // authority file go in the runtime folder, settings in the home folder.
        sessionFolder_ = makeTemporaryFolder("tessavin-session");
        runtimeDirectory_ = sessionFolder_ + "/runtime";
        const std::string configuration = sessionFolder_ + "/home/.config";
        std::filesystem::create_directories(configuration + "/gnome-session/sessions");
        std::filesystem::create_directories(configuration + "/glib-2.0/settings");
        std::filesystem::create_directory(runtimeDirectory_);
        std::filesystem::permissions(runtimeDirectory_, std::filesystem::perms::owner_all);
        // A session with nothing required: the tests start the services they need themselves.
        std::ofstream(configuration + "/gnome-session/sessions/tessavin.session")
            << "[GNOME Session]\nName=Tessavin tests\nRequiredComponents=\n";
        // Every process of the session reads the same settings from this file.
        const auto seconds = std::to_string(idle_.after.count());
        std::ofstream(configuration + "/glib-2.0/settings/keyfile")
            << "[org/gnome/desktop/session]\nidle-delay=uint32 " << seconds << "\n";
        const auto minutes =
            std::to_string(std::max<long long>(1, (idle_.after.count() + 59) / 60));
        std::ofstream(configuration + "/kscreenlockerrc")
            << "[Daemon]\nAutolock=true\nTimeout=" << minutes << "\n";
        bus_ = std::make_unique<Bus>();
    }
    return {{"XDG_RUNTIME_DIR", runtimeDirectory_},
            {"HOME", sessionFolder_ + "/home"},
            {"XDG_CONFIG_HOME", sessionFolder_ + "/home/.config"},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DISPLAY", std::nullopt}};
}

std::string Desktop::busAddress() const {
    return bus_ ? bus_->address() : std::string();
}

std::optional<std::vector<std::string>> gnomeSessionManager() {
    if (access(GNOME_SESSION_SERVICE, X_OK) == 0) {
        return std::vector<std::string>{GNOME_SESSION_SERVICE, "--session=tessavin"};
    }
    if (access(GNOME_SESSION, X_OK) != 0) {
        return std::nullopt;
    }
    const auto help = startCommand({GNOME_SESSION}, {"--help"}, {});
    help->waitFor(std::chrono::seconds(30));
    const std::string options = help->standardOutput() + help->standardError();
    for (const char* start : {"--builtin", "--systemd-service"}) {
        if (options.find(start) != std::string::npos) {
            return std::vector<std::string>{GNOME_SESSION, start, "--session=tessavin",
                                            "--disable-acceleration-check"};
        }
    }
    return std::nullopt;
}

void Desktop::startIdleServices(Manager manager) {
    if (idle_.after.count() == 0) {
        return;
    }
    BusClient client(bus_->address());
    std::vector<std::string> owners = {"org.gnome.SessionManager"};
    if (manager == Manager::Mutter || manager == Manager::MutterWayland) {
        // gnome-session ends at once without a system bus; one of the test's own stands in.
        systemBus_ = std::make_unique<Bus>(Bus::Kind::System);
        Environment environment = sessionEnvironment();
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_->address();
        environment["DISPLAY"] = name_;
        const auto sessionManager = gnomeSessionManager();
        if (!sessionManager) {
            throw std::runtime_error("this gnome-session cannot run without systemd");
        }
        std::vector<std::string> arguments(sessionManager->begin() + 1, sessionManager->end());
        if (sessionManager->front() == GNOME_SESSION) {
            // It would start the desktop's autostart programs too (the settings daemons among
            // them); the tests start the services they want themselves.
            const std::string autostart = sessionFolder_ + "/autostart";
            std::filesystem::create_directories(autostart);
            arguments.push_back("--autostart=" + autostart);
        }
        services_.push_back(
            std::make_unique<Process>(sessionManager->front(), arguments, environment));
        if (!idle_.withoutScreenSaverProxy) {
            services_.push_back(std::make_unique<Process>(SCREENSAVER_PROXY,
                                                          std::vector<std::string>{}, environment));
            owners.push_back("org.freedesktop.ScreenSaver");
        }
    } else if (manager == Manager::KwinWayland) {
        owners = {"org.freedesktop.ScreenSaver"};
    } else {
        throw std::logic_error("only GNOME's and KDE's sessions have idle services here");
    }
    const bool up = pollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50), [&] {
        return std::all_of(owners.begin(), owners.end(),
                           [&](const std::string& name) { return client.hasOwner(name); });
    });
    if (!up) {
        std::string logs;
        for (const auto& service : services_) {
            logs += lastLines(service->standardError(), 10);
        }
        throw std::runtime_error("the session's idle services did not come up: " + logs);
    }
}

void Desktop::startWeston(int width, int height) {
    const Environment environment = sessionEnvironment();
    version_ = firstLineOf({"weston", "--version"});
    const std::string log = runtimeDirectory_ + "/weston.log";
    manager_ = std::make_unique<Process>(
        "weston",
        std::vector<std::string>{"--backend=headless-backend.so", "--xwayland", "--use-pixman",
                                 "--socket=tessavin", "--width=" + std::to_string(width),
                                 "--height=" + std::to_string(height), "--log=" + log},
        environment);
    waitForDisplay([&] { return readFile(log); }, "xserver listening on display ", "weston");
}

void Desktop::startMutterWayland(int width, int height, int monitors) {
    // GNOME's session runs it on the session's own bus; its group holds its Xwayland.
    const Environment environment = sessionEnvironment();
    version_ = firstLineOf({"mutter", "--version"});
    std::vector<std::string> arguments = {"--wayland", "--headless"};
    for (int monitor = 0; monitor < monitors; ++monitor) {
        arguments.insert(arguments.end(), {"--virtual-monitor",
                                           std::to_string(width) + "x" + std::to_string(height)});
    }
    manager_ = std::make_unique<Process>("mutter", arguments, environment, true);
    waitForDisplay([&] { return manager_->standardError(); }, "Using public X11 display ",
                   "mutter");
    // Its Xwayland admits only clients with the cookie that the session exports as XAUTHORITY;
    // this process's own connections and the programs it starts take it the same way.
    std::string authority;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDirectory_)) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
            authority = entry.path().string();
        }
    }
    if (authority.empty()) {
        throw std::runtime_error("mutter wrote no Xwayland authority file");
    }
    authority_ = std::make_unique<ScopedVariable>("XAUTHORITY", authority);
    waitUntilManaging("mutter's X window manager");
}

void Desktop::startKwinWayland(int width, int height, int monitors) {
    Environment environment = sessionEnvironment();
    environment.emplace("QT_QPA_PLATFORM", std::nullopt);
    // Its fake-input protocol is for clients that a desktop file names; the tests' own input
    // tool has none, so this compositor takes every client's requests.
    environment.emplace("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
    version_ = firstLineOf({"kwin_wayland", "--version"});
    // kwin starts the programs it is given on its own Xwayland, with DISPLAY set: one that
    // writes DISPLAY down tells the display kwin chose.
    const std::string log = runtimeDirectory_ + "/display";
    std::vector<std::string> arguments = {"--virtual",      "--xwayland",
                                          "--socket",       "tessavin",
                                          "--width",        std::to_string(width),
                                          "--height",       std::to_string(height),
                                          "--output-count", std::to_string(monitors)};
    // Its screen locker runs inside it; only the idle tests want it.
    if (idle_.after.count() == 0) {
        arguments.push_back("--no-lockscreen");
    }
    arguments.push_back("sh -c 'echo \"display $DISPLAY\" > " + log + "'");
    manager_ = std::make_unique<Process>("kwin_wayland", arguments, environment, true);
    waitForDisplay([&] { return readFile(log); }, "display ", "kwin_wayland");
    waitUntilManaging("kwin's X window manager");
}

std::string Desktop::remoteDesktop() {
    if (!remote_) {
        remote_ = std::make_unique<BusClient>(bus_->address());
        const auto created = remote_->call(MUTTER_REMOTE, "/org/gnome/Mutter/RemoteDesktop",
                                           MUTTER_REMOTE, "CreateSession");
        if (!created || created->texts.empty() ||
            !remote_->call(MUTTER_REMOTE, created->texts.front(), MUTTER_REMOTE_SESSION, "Start")) {
            remote_.reset();
            throw std::runtime_error("mutter opened no remote-desktop session");
        }
        remoteSession_ = created->texts.front();
        // mutter (43.8 seen) drops the first key of a keyboard that its remote desktop
        // has just made; a keyboard a user has plugged in has long since typed its first one.
        // A lone Shift, before any window can have the focus, takes that place.
        typeRemotely(*remote_, remoteSession_, XK_Shift_L);
        // Its pointer moves only by steps from where it is; against the top-left corner it
        // stops at 0,0, from where movePointer counts.
        remote_->call(MUTTER_REMOTE, remoteSession_, MUTTER_REMOTE_SESSION,
                      "NotifyPointerMotionRelative",
                      {Argument::real64(-100000.0), Argument::real64(-100000.0)});
    }
    return remoteSession_;
}

void Desktop::pressWaylandKey(unsigned long keysym) {
    if (kind_ == Manager::KwinWayland) {
        runKwinInput(runtimeDirectory_, {"key", std::to_string(linuxKeyCode(keysym))});
        return;
    }
    const std::string path = remoteDesktop();
    if (!typeRemotely(*remote_, path, keysym)) {
        throw std::runtime_error("mutter took no key from its remote-desktop session");
    }
}

void Desktop::moveWaylandPointer(int x, int y) {
    if (kind_ == Manager::KwinWayland) {
        runKwinInput(runtimeDirectory_, {"motion", std::to_string(x), std::to_string(y)});
        return;
    }
    // Without a screen cast there is no absolute motion; the pointer moves from where it was,
    // and stops at the screen's edges.
    const std::string path = remoteDesktop();
    if (!remote_->call(MUTTER_REMOTE, path, MUTTER_REMOTE_SESSION, "NotifyPointerMotionRelative",
                       {Argument::real64(x - pointerX_), Argument::real64(y - pointerY_)})) {
        throw std::runtime_error("mutter took no pointer motion from its remote desktop");
    }
}

} // namespace session
