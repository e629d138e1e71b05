// Private X servers for tests: Xvfb, and Xorg with its dummy video driver for monitors that
// RandR can add and remove.
#include "x_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace session {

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
