// What the desktop kinds share: a login's folders and bus, waiting for a manager, the display a
// compositor names, and GNOME's idle services.
#include "desktop_parts.h"

#include "xprobe.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace harness {

namespace {

// These programs sit in libexec, outside the usual $PATH, so their full paths are used.
// GnomeIdleServices also compares the chosen program with GNOME_SESSION to decide whether it needs
// the autostart option.
constexpr const char* GNOME_SESSION = "/usr/libexec/gnome-session-binary";
constexpr const char* GNOME_SESSION_SERVICE = "/usr/libexec/gnome-session-service";
constexpr const char* SCREENSAVER_PROXY = "/usr/libexec/gsd-screensaver-proxy";

} // namespace

// The X server on `display` has to be up before this is called, for the harness opens its own
// connection first. The poll gives up early if `manager` ends.
void waitUntilManaging(const std::string& display, Process& manager, const std::string& what) {
    xprobe::Connection x(display);
    // A manager names its check window before it is through starting, and one still starting
    // on a loaded machine (openbox reading its fonts the first time) can drop a window's map
    // request for good; freeglut then waits for the map for ever. A user starts the program on
    // a desktop that is up; so do the tests: once a window of the harness's own is managed.
    waitUntil([&] { return x.managerRunning() && x.managesNewWindows(std::chrono::seconds(2)); },
              manager, what + " (managing windows)", std::chrono::seconds(90));
}

// Takes only the first place where `marker` stands. In "display :1 wayland wayland-0\n" the marker
// "display " is at 0 and is 8 long, the next blank is at 10, and the 2 characters from 8 on give
// ":1".
std::optional<std::string> displayAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    // Searching from behind the marker keeps a blank inside the marker from ending the value.
    const std::size_t end =
        at == std::string::npos ? at : text.find_first_of(", \n", at + marker.size());
    // A value with no blank, comma or line end behind it counts as not there yet: a poll that
    // catches a half-written line must not take ":1" for what will become ":12".
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(at + marker.size(), end - at - marker.size());
}

// runtime_ is built from folder_, so folder_ has to stay declared before it in the class.
UserSession::UserSession(const IdleSession& idle)
    : folder_(makeTemporaryFolder("tessavin-session")), runtime_(folder_ + "/runtime") {
    // Private folders, as a login gives: the compositor's Wayland socket and its Xwayland's
    // authority file go in the runtime folder, settings in the home folder.
    const std::string configuration = folder_ + "/home/.config";
    // This also makes home and .config on the way, which the files written below need.
    std::filesystem::create_directories(configuration + "/gnome-session/sessions");
    std::filesystem::create_directories(configuration + "/glib-2.0/settings");
    std::filesystem::create_directory(runtime_);
    // Replaces the mode that the umask left with 0700, which the XDG rules ask of a runtime
    // folder.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    // A session with nothing required: the tests start the services they need themselves.
    std::ofstream(configuration + "/gnome-session/sessions/tessavin.session")
        << "[GNOME Session]\nName=Tessavin tests\nRequiredComponents=\n";
    // Every process of the session reads the same settings from this file.
    std::ofstream(configuration + "/glib-2.0/settings/keyfile")
        << "[org/gnome/desktop/session]\nidle-delay=uint32 " << idle.after.count() << "\n";
    // Whole minutes, rounded up and never below 1: 60 s gives 119 / 60 = 1, 90 s gives 149 / 60 =
    // 2, and 0 s gives 0, which the max raises to 1.
    const auto minutes = std::max<long long>(1, (idle.after.count() + 59) / 60);
    // The stream is a temporary, closed at the end of its statement, so the settings are on disk
    // before any process is started with environment().
    std::ofstream(configuration + "/kscreenlockerrc")
        << "[Daemon]\nAutolock=true\nTimeout=" << minutes << "\n";
    bus_ = std::make_unique<Bus>();
}

// The bus ends before the folders go. The error_code form of remove_all reports a failed removal
// without throwing, since an exception leaving a destructor would end the test program.
UserSession::~UserSession() {
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// DISPLAY and WAYLAND_DISPLAY carry no value, so the displays of whoever runs the tests are not
// named here; a caller sets DISPLAY in its own copy once it knows it. The keyfile backend makes
// GSettings read the file written under XDG_CONFIG_HOME instead of the user's dconf.
Environment UserSession::environment() const {
    return {{"XDG_RUNTIME_DIR", runtime_},
            {"HOME", folder_ + "/home"},
            {"XDG_CONFIG_HOME", folder_ + "/home/.config"},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DISPLAY", std::nullopt}};
}

// Only the first missing program is named, in the order given. `why` is joined on as it stands, so
// it must bring its own leading blank or punctuation.
std::optional<std::string> missingProgram(const std::vector<std::string>& programs,
                                          const std::string& why) {
    for (const std::string& program : programs) {
        if (!onPath(program)) {
            return "no " + program + " here" + why;
        }
    }
    return std::nullopt;
}

Environment wlrootsHeadless(int outputs) {
    return {{"WLR_BACKENDS", "headless"},
            {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
            {"WLR_LIBINPUT_NO_DEVICES", "1"},
            {"WLR_RENDERER", "pixman"}};
}

// The variables are left for the shell to expand when the compositor runs the command. echo's
// newline matters: displayAfter accepts the last value only with something behind it.
std::string reportDisplays(const std::string& file) {
    return "echo \"display $DISPLAY wayland $WAYLAND_DISPLAY\" > " + file;
}

// Only the X display is waited for; the same echo writes both names, so the file is then read once
// more for the other. The marker "wayland " ends in a blank and so cannot match inside a name such
// as "wayland-0".
ReportedDisplays waitForReportedDisplays(const std::string& file, Process& compositor,
                                         const std::string& what) {
    ReportedDisplays displays;
    displays.x = waitForDisplay([&] { return readFile(file); }, "display ", compositor, what);
    displays.wayland = displayAfter(readFile(file), "wayland ").value_or("");
    return displays;
}

// Keysyms name symbols, while these are evdev codes, which name keys; an X key code is 8 higher (q
// is 16 here, 24 in X). A key that the tests newly press needs a case here, or this throws.
std::uint32_t linuxKeyCode(unsigned long keysym) {
    switch (keysym) {
    case XK_Escape:
        return 1;
    case XK_q:
        return 16;
    case XK_space:
        return 57;
    case XK_Shift_L:
        return 42;
    default:
        throw std::logic_error("no Linux key code known for keysym " + std::to_string(keysym));
    }
}

// Looks only at the path compiled in, not at whether the file is there.
std::optional<std::string> wlrInputMissing() {
    if (std::string(TESSAVIN_WLR_INPUT).empty()) {
        return "wlr_input was not built: it needs libwayland-dev and libxkbcommon-dev";
    }
    return std::nullopt;
}

// A missing tool throws, while a tool that fails is returned as text, so that settleKeyboard can
// let one kind of failure pass.
std::optional<std::string> WlrootsInput::run(const std::vector<std::string>& arguments,
                                             bool* lacksProtocol) const {
    if (const auto missing = wlrInputMissing()) {
        throw std::runtime_error(*missing);
    }
    // A Wayland client finds its compositor by joining these two: the socket's name inside the
    // runtime folder.
    const auto tool = startCommand({TESSAVIN_WLR_INPUT}, arguments,
                                   {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", socket_}});
    // Nothing comes back when the tool is still running after the 30 s, so `ending` is tested
    // before its fields are read.
    const auto ending = tool->waitFor(std::chrono::seconds(30));
    if (ending && ending->exited && ending->status == 0) {
        return std::nullopt;
    }
    // wlr_input's own status for a compositor without the protocol.
    constexpr int LACKS_PROTOCOL = 3;
    // Written only when the run failed; after a success the caller's value stands, so the caller
    // must set it to false first.
    if (lacksProtocol != nullptr) {
        *lacksProtocol = ending && ending->exited && ending->status == LACKS_PROTOCOL;
    }
    // The status counts only for a tool that exited by itself, the signal only for one that was
    // killed.
    const std::string how = !ending ? "did not end within 30 s"
                            : ending->exited
                                ? "ended with status " + std::to_string(ending->status)
                                : "was killed by signal " + std::to_string(ending->signal);
    return "wlr_input " + how + ": " + lastLines(tool->standardError(), 3);
}

// Shift is used because pressed alone it types no character.
bool WlrootsInput::settleKeyboard() const {
    bool lacksProtocol = false;
    const auto failure = run({"key", std::to_string(linuxKeyCode(XK_Shift_L))}, &lacksProtocol);
    if (failure && !lacksProtocol) {
        throw std::runtime_error(*failure);
    }
    return !failure;
}

// Passes no `lacksProtocol`, so a compositor without the protocol is an error here too, unlike in
// settleKeyboard.
void WlrootsInput::pressKey(unsigned long keysym) const {
    if (const auto failure = run({"key", std::to_string(linuxKeyCode(keysym))})) {
        throw std::runtime_error(*failure);
    }
}

// The layout's size goes along because the virtual-pointer protocol gives an absolute position as
// a share of an extent.
void WlrootsInput::movePointer(int x, int y) const {
    if (const auto failure = run({"motion", std::to_string(x), std::to_string(y),
                                  std::to_string(width_), std::to_string(height_)})) {
        throw std::runtime_error(*failure);
    }
}

// Gives the program first and its arguments after it, or nothing where no way to run it without
// systemd is found.
std::optional<std::vector<std::string>> gnomeSessionManager() {
    if (access(GNOME_SESSION_SERVICE, X_OK) == 0) {
        // The name must match the tessavin.session file that UserSession writes into its
        // configuration folder.
        return std::vector<std::string>{GNOME_SESSION_SERVICE, "--session=tessavin"};
    }
    if (access(GNOME_SESSION, X_OK) != 0) {
        return std::nullopt;
    }
    const auto help = startCommand({GNOME_SESSION}, {"--help"}, {});
    help->waitFor(std::chrono::seconds(30));
    // Both streams are searched, so it does not matter which one the help goes to.
    const std::string options = help->standardOutput() + help->standardError();
    // The order is a preference: --builtin wins where the help names both.
    for (const char* start : {"--builtin", "--systemd-service"}) {
        if (options.find(start) != std::string::npos) {
            return std::vector<std::string>{GNOME_SESSION, start, "--session=tessavin",
                                            "--disable-acceleration-check"};
        }
    }
    return std::nullopt;
}

void waitForOwners(const std::string& address, const std::vector<std::string>& names,
                   const std::vector<const Process*>& logs) {
    BusClient client(address);
    std::string missing;
    const bool up = pollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50), [&] {
        // Starting afresh each round makes the error name just those that had no owner at the last
        // look.
        missing.clear();
        for (const std::string& name : names) {
            if (!client.hasOwner(name)) {
                missing += (missing.empty() ? "" : ", ") + name;
            }
        }
        return missing.empty();
    });
    if (!up) {
        std::string tails;
        for (const Process* log : logs) {
            tails += "\n" + log->program() + ": " + log->errorTail(10);
        }
        throw std::runtime_error("the session's idle services did not come up (no owner of " +
                                 missing + ")" + tails);
    }
}

GnomeIdleServices::GnomeIdleServices(const UserSession& session, const std::string& display,
                                     const IdleSession& idle) {
    const auto sessionManager = gnomeSessionManager();
    if (!sessionManager) {
        throw std::runtime_error("this gnome-session cannot run without systemd");
    }
    // gnome-session ends at once without a system bus; one of the test's own stands in.
    systemBus_ = std::make_unique<Bus>(Bus::Kind::System);
    // One copy serves both services, so they share the session's bus, the system bus and the
    // display.
    Environment environment = session.environment();
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_->address();
    environment["DISPLAY"] = display;
    std::vector<std::string> arguments(sessionManager->begin() + 1, sessionManager->end());
    if (sessionManager->front() == GNOME_SESSION) {
        // It would start the desktop's autostart programs too (the settings daemons among
        // them); the tests start the services they want themselves.
        const std::string autostart = session.folder() + "/autostart";
        std::filesystem::create_directories(autostart);
        arguments.push_back("--autostart=" + autostart);
    }
    services_.push_back(std::make_unique<Process>(sessionManager->front(), arguments, environment));
    std::vector<std::string> owners = {"org.gnome.SessionManager"};
    if (!idle.withoutScreenSaverProxy) {
        services_.push_back(
            std::make_unique<Process>(SCREENSAVER_PROXY, std::vector<std::string>{}, environment));
        owners.push_back("org.freedesktop.ScreenSaver");
    }
    // Borrowed pointers, good for the call below while services_ keeps the processes.
    std::vector<const Process*> logs;
    for (const auto& service : services_) {
        logs.push_back(service.get());
    }
    // Both names are claimed on the session bus, not on the system bus made above. If this throws,
    // the destructor below does not run; only the members' own destructors do.
    waitForOwners(session.busAddress(), owners, logs);
}

// The services are ended here while systemBus_ still runs; it is declared before services_ and so
// is destroyed after it.
GnomeIdleServices::~GnomeIdleServices() {
    for (auto& service : services_) {
        service->terminate();
    }
}

} // namespace harness
