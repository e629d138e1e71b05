// Private X servers for tests: Xvfb, and Xorg with its dummy video driver for monitors that
// RandR can add and remove.
#include "x_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace harness {

namespace {

// Reads the display number that a server writes on `fd` once it accepts connections: one
// deadline for the whole line, however it arrives; a signal that interrupts the wait is no
// failure. Empty when none came in time or the server ended first.
std::string readDisplayNumber(int fd, const Deadline& deadline) {
    std::string number;
    while (!deadline.passed()) {
        pollfd waitFd{fd, POLLIN, 0};
        const int ready = poll(&waitFd, 1, static_cast<int>(deadline.left().count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    return number;
}

// ":N". (Written so, since GCC 12 takes ":" + std::to_string(n) for an overlapping copy.)
std::string displayName(int number) {
    std::string name = ":";
    name += std::to_string(number);
    return name;
}

} // namespace

XServer::XServer(const std::vector<std::string>& command, const std::string& log) {
    // The first number tried differs from process to process, so that the tests side by side
    // seldom meet on one.
    const int first = static_cast<int>(getpid() % DISPLAY_NUMBERS);
    for (int tried = 0; tried < DISPLAY_NUMBERS; ++tried) {
        const int number = FIRST_DISPLAY + (first + tried) % DISPLAY_NUMBERS;
        if (start(command, number, log)) {
            name_ = displayName(number);
            return;
        }
    }
    throw std::runtime_error(command.front() +
                             " found no free display from :" + std::to_string(FIRST_DISPLAY) +
                             " to :" + std::to_string(FIRST_DISPLAY + DISPLAY_NUMBERS - 1));
}

bool XServer::start(std::vector<std::string> command, int number, const std::string& log) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    command.insert(command.begin() + 1,
                   {displayName(number), "-displayfd", std::to_string(pipeFds[1])});
    try {
        server_ = std::make_unique<Process>(
            command.front(), std::vector<std::string>(command.begin() + 1, command.end()),
            Environment{}, Spawn{.inherit = pipeFds[1]});
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw;
    }
    close(pipeFds[1]);
    const std::string reported = readDisplayNumber(pipeFds[0], Deadline(std::chrono::seconds(30)));
    close(pipeFds[0]);
    if (!reported.empty()) {
        return true;
    }
    // Its end closes the pipe a moment before it is collected.
    const bool ended = server_->waitFor(std::chrono::seconds(5)).has_value();
    server_->kill();
    const std::string why = lastLines(
        log.empty() ? server_->standardError() : readFile(log) + server_->standardError(), 10);
    // Another server, perhaps in another root, has the number.
    if (ended && why.find("already running") != std::string::npos) {
        return false;
    }
    throw std::runtime_error(command.front() + " did not report a display (" +
                             (ended ? "it ended" : "30 s passed") + "): " + why);
}

XServer::~XServer() = default;

void XServer::kill() {
    server_->kill();
}

Xvfb::Xvfb(int width, int height, int depth)
    : XServer({"Xvfb", "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
               "-nolisten", "tcp", "-noreset"}) {}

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

} // namespace

DummyXorgFolder::DummyXorgFolder() {
    std::filesystem::create_directory(folder.path() + "/conf.d");
    std::ofstream(folder.path() + "/xorg.conf") << DUMMY_CONFIGURATION;
}

DummyXorg::DummyXorg()
    : XServer({"Xorg", "-config", folder.path() + "/xorg.conf", "-configdir",
               folder.path() + "/conf.d", "-logfile", folder.path() + "/xorg.log", "-nolisten",
               "tcp", "-noreset"},
              folder.path() + "/xorg.log") {}

void runOn(const std::string& display, const std::vector<std::string>& command) {
    runCommand(command, {{"DISPLAY", display}});
}

std::unique_ptr<XServer> twoDummyMonitors() {
    auto server = std::make_unique<DummyXorg>();
    runOn(server->name(), {"xrandr", "--addmode", "DUMMY1", "1024x768"});
    runOn(server->name(),
          {"xrandr", "--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0"});
    // The driver counts DUMMY1 as connected once the server has polled its outputs, as a
    // hot-plugged monitor's event makes it do; a client that reads the outputs without a poll
    // (wine does) would see DUMMY1 lit and disconnected, and one monitor.
    runOn(server->name(), {"xrandr", "--query"});
    return server;
}

} // namespace harness
