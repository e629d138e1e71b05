// Starting Xvfb and the program as child processes, and collecting how they end.
#include "session.h"

#include "xprobe.h"

#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace session {

namespace {

constexpr const char* GNOME_SESSION = "/usr/libexec/gnome-session-binary";
constexpr const char* SCREENSAVER_PROXY = "/usr/libexec/gsd-screensaver-proxy";

} // namespace

std::optional<double> frameRateInTitle(const std::string& title) {
    const std::string suffix = " FPS";
    if (title.size() < 3 + suffix.size() ||
        title.compare(title.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string number = title.substr(0, title.size() - suffix.size());
    const std::size_t point = number.size() - 2;
    if (number[point] != '.' ||
        !std::all_of(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(point),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        number.back() < '0' || number.back() > '9') {
        return std::nullopt;
    }
    return std::stod(number);
}

std::string programPath() {
    const char* path = std::getenv("TESSAVIN_PROGRAM");
    return path != nullptr && *path != '\0' ? path : TESSAVIN_BUILT_PROGRAM;
}

VirtualDisplay::VirtualDisplay(int width, int height, int depth) {
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& command) {
    start(command);
}

void VirtualDisplay::start(std::vector<std::string> command) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    command.insert(command.begin() + 1, {"-displayfd", std::to_string(pipeFds[1])});
    std::vector<char*> argv = pointersTo(command);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed =
        posix_spawnp(&pid_, command.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + command.front() + ": " + std::strerror(failed));
    }
    // The server writes its display number once it accepts connections: one deadline for the
    // whole line, however it arrives, and a signal that interrupts the wait is no failure.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waitFd{pipeFds[0], POLLIN, 0};
        const int ready = poll(&waitFd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char c = 0;
        const ssize_t got = read(pipeFds[0], &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(pipeFds[0]);
    if (number.empty()) {
        kill();
        throw std::runtime_error(command.front() + " did not report a display");
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    kill();
}

void VirtualDisplay::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::unique_ptr<Process> launchProgram(const std::vector<std::string>& arguments,
                                       const Environment& environment) {
    const char* launcher = std::getenv("TESSAVIN_LAUNCHER");
    std::istringstream words(launcher != nullptr ? launcher : "");
    std::vector<std::string> command{std::istream_iterator<std::string>(words), {}};
    command.push_back(programPath());
    return startCommand(command, arguments, environment);
}

std::unique_ptr<Process> startProgram(const VirtualDisplay& display,
                                      const std::vector<std::string>& arguments,
                                      Environment environment) {
    environment.emplace("DISPLAY", display.name());
    return launchProgram(arguments, environment);
}

namespace {

// The end of a log, where a failure to start shows; mutter's log under X is long.
std::string lastLines(const std::string& text, int count) {
    auto start = text.size();
    // A final newline ends the last line rather than starting another.
    if (start > 0 && text[start - 1] == '\n') {
        --start;
    }
    for (int seen = 0; start > 0; --start) {
        if (text[start - 1] == '\n' && ++seen == count) {
            break;
        }
    }
    return text.substr(start);
}

// Waits for a desktop's process to be ready; throws with the end of its stderr when it ends
// first or takes longer than `patience`.
template <typename Ready>
void waitUntil(Ready ready, Process& process, const std::string& what,
               std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    bool isReady = false;
    pollUntil(patience, std::chrono::milliseconds(50), [&] {
        isReady = ready();
        return isReady || !process.running();
    });
    if (!isReady) {
        throw std::runtime_error(what +
                                 " did not come up: " + lastLines(process.standardError(), 20));
    }
}

} // namespace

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

bool gnomeSessionRunsBuiltin() {
    const auto help = startCommand({GNOME_SESSION}, {"--help"}, {});
    help->waitFor(std::chrono::seconds(30));
    return help->standardOutput().find("--builtin") != std::string::npos;
}

bool mutterRunsOnX11() {
    const auto help = startCommand({"mutter"}, {"--help"}, {});
    help->waitFor(std::chrono::seconds(30));
    return (help->standardOutput() + help->standardError()).find("--x11") != std::string::npos;
}

std::optional<std::string> unavailable(Manager manager) {
    if (manager == Manager::Mutter && !mutterRunsOnX11()) {
        return firstLineOf({"mutter", "--version"}) + " has no X11 session (no --x11)";
    }
    return std::nullopt;
}

void Desktop::startIdleServices(Manager manager) {
    if (idle_.after.count() == 0) {
        return;
    }
    BusClient client(bus_->address());
    std::vector<std::string> owners = {"org.freedesktop.ScreenSaver"};
    if (manager == Manager::Mutter || manager == Manager::MutterWayland) {
        // gnome-session ends at once without a system bus; one of the test's own stands in.
        systemBus_ = std::make_unique<Bus>(Bus::Kind::System);
        Environment environment = sessionEnvironment();
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_->address();
        environment["DISPLAY"] = name_;
        services_.push_back(
            std::make_unique<Process>(GNOME_SESSION,
                                      std::vector<std::string>{"--builtin", "--session=tessavin",
                                                               "--disable-acceleration-check"},
                                      environment));
        services_.push_back(
            std::make_unique<Process>(SCREENSAVER_PROXY, std::vector<std::string>{}, environment));
        owners.push_back("org.gnome.SessionManager");
    } else if (manager != Manager::KwinWayland) {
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

namespace {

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

void Desktop::waitUntilManaging(const std::string& what) {
    xprobe::Connection x(name_);
    // A manager names its check window before it is through starting, and one still starting
    // on a loaded machine (openbox reading its fonts the first time) can drop a window's map
    // request for good; freeglut then waits for the map for ever. A user starts the program on
    // a desktop that is up; so do the tests: once a window of the harness's own is managed.
    waitUntil([&] { return x.managerRunning() && x.managesNewWindows(std::chrono::seconds(2)); },
              *manager_, what + " (managing windows)", std::chrono::seconds(90));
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
    if (const char* previous = std::getenv("XAUTHORITY")) {
        previousAuthority_ = previous;
    }
    setenv("XAUTHORITY", authority.c_str(), 1);
    authoritySet_ = true;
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

namespace {

constexpr const char* MUTTER_REMOTE = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* MUTTER_REMOTE_SESSION = "org.gnome.Mutter.RemoteDesktop.Session";

// The Linux input key codes of the keys the tests press, for kwin's fake input.
std::uint32_t linuxKeyCode(unsigned long keysym) {
    switch (keysym) {
    case XK_Escape:
        return 1;
    case XK_q:
        return 16;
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

} // namespace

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
        for (const bool pressed : {true, false}) {
            remote_->call(MUTTER_REMOTE, remoteSession_, MUTTER_REMOTE_SESSION,
                          "NotifyKeyboardKeysym",
                          {Argument::uint32(XK_Shift_L), Argument::boolean(pressed)});
        }
        // Its pointer moves only by steps from where it is; against the top-left corner it
        // stops at 0,0, from where movePointer counts.
        remote_->call(MUTTER_REMOTE, remoteSession_, MUTTER_REMOTE_SESSION,
                      "NotifyPointerMotionRelative",
                      {Argument::real64(-100000.0), Argument::real64(-100000.0)});
    }
    return remoteSession_;
}

void Desktop::pressKey(unsigned long keysym) {
    switch (kind_) {
    case Manager::MutterWayland: {
        const std::string path = remoteDesktop();
        for (const bool pressed : {true, false}) {
            if (!remote_->call(MUTTER_REMOTE, path, MUTTER_REMOTE_SESSION, "NotifyKeyboardKeysym",
                               {Argument::uint32(static_cast<std::uint32_t>(keysym)),
                                Argument::boolean(pressed)})) {
                throw std::runtime_error("mutter took no key from its remote-desktop session");
            }
        }
        break;
    }
    case Manager::KwinWayland:
        runKwinInput(runtimeDirectory_, {"key", std::to_string(linuxKeyCode(keysym))});
        break;
    default:
        xprobe::Connection(name_).pressKey(keysym);
    }
}

void Desktop::movePointer(int x, int y) {
    switch (kind_) {
    case Manager::MutterWayland: {
        // Without a screen cast there is no absolute motion; the pointer moves from where it
        // was, and stops at the screen's edges.
        const std::string path = remoteDesktop();
        if (!remote_->call(MUTTER_REMOTE, path, MUTTER_REMOTE_SESSION,
                           "NotifyPointerMotionRelative",
                           {Argument::real64(x - pointerX_), Argument::real64(y - pointerY_)})) {
            throw std::runtime_error("mutter took no pointer motion from its remote desktop");
        }
        break;
    }
    case Manager::KwinWayland:
        runKwinInput(runtimeDirectory_, {"motion", std::to_string(x), std::to_string(y)});
        break;
    default:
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
    if (authoritySet_) {
        if (previousAuthority_) {
            setenv("XAUTHORITY", previousAuthority_->c_str(), 1);
        } else {
            unsetenv("XAUTHORITY");
        }
    }
    if (!sessionFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(sessionFolder_, ignored);
    }
}

namespace {

// One virtual screen that RandR can grow to two monitors side by side; no input devices, since
// the tests type through XTest, and no configuration but this file's.
const char* const DUMMY_CONFIGURATION = R"(Section "ServerFlags"
    Option "DontVTSwitch" "true"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2048 768
    EndSubSection
EndSection
)";

std::string dummyFolder() {
    std::string folder = makeTemporaryFolder("tessavin-xorg");
    if (mkdir((folder + "/conf.d").c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + folder);
    }
    std::ofstream(folder + "/xorg.conf") << DUMMY_CONFIGURATION;
    return folder;
}

} // namespace

DummyXorg::DummyXorg() : DummyXorg(dummyFolder()) {}

DummyXorg::DummyXorg(std::string folder)
    : VirtualDisplay({"Xorg", "-config", folder + "/xorg.conf", "-configdir", folder + "/conf.d",
                      "-logfile", folder + "/xorg.log", "-nolisten", "tcp", "-noreset"}),
      folder_(std::move(folder)) {}

DummyXorg::~DummyXorg() {
    kill();
    for (const char* file : {"/xorg.log", "/xorg.log.old", "/xorg.conf"}) {
        unlink((folder_ + file).c_str());
    }
    rmdir((folder_ + "/conf.d").c_str());
    rmdir(folder_.c_str());
}

void runOn(const std::string& display, const std::vector<std::string>& command) {
    runCommand(command, {{"DISPLAY", display}});
}

} // namespace session
