// Test sessions: a private Xvfb server and the real program started on it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace session {

// Environment changes for a child: entries replace inherited variables, or (with an empty
// optional) remove them.
using Environment = std::map<std::string, std::optional<std::string>>;

// The rate in a title of the form "N.N FPS" (digits, a point, one digit), or nothing.
std::optional<double> frameRateInTitle(const std::string& title);

// The built program under test: $TESSAVIN_PROGRAM, else the one this build made.
std::string programPath();

// An Xvfb server of its own on a free display number, killed when this goes.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(int width = 1024, int height = 768, int depth = 24);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }
    void kill();

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// How a process ended: its exit status, or the signal that ended it.
struct Ending {
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool coreDumped = false;
};

// A child process with its stdout and stderr captured; killed if still running at the end.
class Process {
  public:
    Process(const std::string& path, const std::vector<std::string>& arguments,
            const Environment& environment);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    std::optional<Ending> waitFor(std::chrono::milliseconds timeout);
    std::string standardError() const;
    std::string standardOutput() const;

  private:
    pid_t pid_ = -1;
    std::optional<Ending> ending_;
    std::string outputPath_;
    std::string errorPath_;
};

// The program on `display` with extra arguments and environment.
std::unique_ptr<Process> startProgram(const VirtualDisplay& display,
                                      const std::vector<std::string>& arguments = {},
                                      Environment environment = {});

} // namespace session
