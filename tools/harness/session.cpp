// Starting Xvfb and the program as child processes, and collecting how they end.
#include "session.h"

#include "xprobe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

std::string temporaryPath(const char* stem) {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" +
                       stem + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
    }
    close(fd);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A null-terminated vector of pointers into `strings`, as exec and posix_spawn take.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

Ending decode(int raw) {
    Ending ending;
    if (WIFEXITED(raw)) {
        ending.exited = true;
        ending.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        ending.signal = WTERMSIG(raw);
        ending.coreDumped = WCOREDUMP(raw);
    }
    return ending;
}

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
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd waitFd{pipeFds[0], POLLIN, 0};
    while (poll(&waitFd, 1, 30000) > 0) {
        char c = 0;
        if (read(pipeFds[0], &c, 1) != 1 || c == '\n') {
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

Process::Process(const std::string& path, const std::vector<std::string>& arguments,
                 const Environment& environment, bool ownGroup)
    : ownGroup_(ownGroup), outputPath_(temporaryPath("tessavin-out")),
      errorPath_(temporaryPath("tessavin-err")) {
    std::vector<std::string> args = {path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersTo(args);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (environment.count(key) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto& [key, value] : environment) {
        if (value) {
            env.push_back(key + "=" + *value);
        }
    }
    std::vector<char*> envp = pointersTo(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup_) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int failed =
        posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));
    }
}

void Process::signal(int number) {
    ::kill(ownGroup_ ? -pid_ : pid_, number);
}

void Process::terminate(std::chrono::milliseconds grace) {
    if (running()) {
        signal(SIGTERM);
        if (!waitFor(grace)) {
            signal(SIGKILL);
            waitFor(std::chrono::seconds(5));
        }
    }
    // What the leader started and left behind; the group's number stays taken while any of
    // them lives.
    if (ownGroup_) {
        signal(SIGKILL);
    }
}

Process::~Process() {
    if (running()) {
        signal(SIGKILL);
        waitpid(pid_, nullptr, 0);
    } else if (ownGroup_) {
        signal(SIGKILL);
    }
    unlink(outputPath_.c_str());
    unlink(errorPath_.c_str());
}

bool Process::running() {
    if (ending_) {
        return false;
    }
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        ending_ = decode(raw);
        return false;
    }
    return true;
}

std::optional<Ending> Process::waitFor(std::chrono::milliseconds timeout) {
    pollUntil(timeout, std::chrono::milliseconds(10), [&] { return !running(); });
    return ending_;
}

std::string Process::standardError() const {
    return readFile(errorPath_);
}
std::string Process::standardOutput() const {
    return readFile(outputPath_);
}

namespace {

// The full path of a command on $PATH, since Process takes a path.
std::string commandPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(path, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(name + " is not installed");
}

} // namespace

std::unique_ptr<Process> startCommand(std::vector<std::string> command,
                                      const std::vector<std::string>& arguments,
                                      const Environment& environment) {
    const std::string path = commandPath(command.front());
    command.erase(command.begin());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<Process>(path, command, environment);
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

Desktop::Desktop(Manager manager, int width, int height, int depth) {
    switch (manager) {
    case Manager::Weston:
        startWeston(width, height);
        break;
    case Manager::MutterWayland:
        startMutterWayland(width, height);
        break;
    case Manager::KwinWayland:
        startKwinWayland(width, height);
        break;
    default:
        xvfb_ = std::make_unique<VirtualDisplay>(width, height, depth);
        name_ = xvfb_->name();
        startManager(manager);
    }
}

Desktop::Desktop(Manager manager, std::unique_ptr<VirtualDisplay> server)
    : xvfb_(std::move(server)), name_(xvfb_->name()) {
    startManager(manager);
}

Environment Desktop::makeRuntimeDirectory() {
    // A private runtime folder, as a login gives: the compositor's Wayland socket and its
    // Xwayland's authority file go there.
    runtimeDirectory_ = temporaryPath("tessavin-runtime");
    unlink(runtimeDirectory_.c_str());
    if (mkdir(runtimeDirectory_.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + runtimeDirectory_);
    }
    return {{"XDG_RUNTIME_DIR", runtimeDirectory_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DISPLAY", std::nullopt}};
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

// The first line a command prints, such as its version.
std::string firstLineOf(const std::vector<std::string>& command) {
    const auto process = startCommand(command, {}, {});
    process->waitFor(std::chrono::seconds(30));
    const std::string text = process->standardOutput() + process->standardError();
    return text.substr(0, text.find('\n'));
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
    const Environment environment = makeRuntimeDirectory();
    version_ = firstLineOf({"weston", "--version"});
    const std::string log = runtimeDirectory_ + "/weston.log";
    manager_ = std::make_unique<Process>(
        commandPath("weston"),
        std::vector<std::string>{"--backend=headless-backend.so", "--xwayland", "--use-pixman",
                                 "--socket=tessavin", "--width=" + std::to_string(width),
                                 "--height=" + std::to_string(height), "--log=" + log},
        environment);
    waitForDisplay([&] { return readFile(log); }, "xserver listening on display ", "weston");
}

void Desktop::startMutterWayland(int width, int height) {
    const Environment environment = makeRuntimeDirectory();
    version_ = firstLineOf({"mutter", "--version"});
    // GNOME's session runs it on a session bus of its own.
    manager_ = std::make_unique<Process>(
        commandPath("dbus-run-session"),
        std::vector<std::string>{"--", "mutter", "--wayland", "--headless", "--virtual-monitor",
                                 std::to_string(width) + "x" + std::to_string(height)},
        environment, true);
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

void Desktop::startKwinWayland(int width, int height) {
    Environment environment = makeRuntimeDirectory();
    environment.emplace("QT_QPA_PLATFORM", std::nullopt);
    version_ = firstLineOf({"kwin_wayland", "--version"});
    // kwin starts the programs it is given on its own Xwayland, with DISPLAY set: one that
    // writes DISPLAY down tells the display kwin chose.
    const std::string log = runtimeDirectory_ + "/display";
    manager_ = std::make_unique<Process>(
        commandPath("dbus-run-session"),
        std::vector<std::string>{"--", "kwin_wayland", "--virtual", "--xwayland", "--no-lockscreen",
                                 "--socket", "tessavin", "--width", std::to_string(width),
                                 "--height", std::to_string(height),
                                 "sh -c 'echo \"display $DISPLAY\" > " + log + "'"},
        environment, true);
    waitForDisplay([&] { return readFile(log); }, "display ", "kwin_wayland");
    waitUntilManaging("kwin's X window manager");
}

void Desktop::startManager(Manager manager) {
    std::vector<std::string> command;
    Environment environment{{"DISPLAY", name_}};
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
        commandPath(command.front()), std::vector<std::string>(command.begin() + 1, command.end()),
        environment);
    if (!ready.empty()) {
        xprobe::Connection x(name_);
        waitUntil([&] { return x.rootHas(ready); }, *manager_, command.front());
    }
    waitUntilManaging(command.front());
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
    if (manager_) {
        manager_->terminate();
    }
    xvfb_.reset();
    if (authoritySet_) {
        if (previousAuthority_) {
            setenv("XAUTHORITY", previousAuthority_->c_str(), 1);
        } else {
            unsetenv("XAUTHORITY");
        }
    }
    if (!runtimeDirectory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDirectory_, ignored);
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
    std::string folder = temporaryPath("tessavin-xorg");
    unlink(folder.c_str());
    if (mkdir(folder.c_str(), 0700) != 0 || mkdir((folder + "/conf.d").c_str(), 0700) != 0) {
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
    const auto process = startCommand(command, {}, {{"DISPLAY", display}});
    const auto ending = process->waitFor(std::chrono::seconds(60));
    if (!ending || !ending->exited || ending->status != 0) {
        throw std::runtime_error(command.front() + " failed: " + process->standardError());
    }
}

} // namespace session
