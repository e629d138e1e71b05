// Child processes for tests: started with an environment of their own, their output captured,
// their endings collected, and none of them outliving the process that started them; and the
// private folders they work in.
#pragma once

#include "poll_until.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using tessavin::Deadline;
using tessavin::holdsFor;
using tessavin::pollUntil;

// Environment changes for a child: entries replace inherited variables, or (with an empty
// optional) remove them.
using Environment = std::map<std::string, std::optional<std::string>>;

// A child gets one llvmpipe rasterizer thread unless the run or its caller sets a count; this
// asks for llvmpipe's own count (one per core), as users have it, where the run sets none.
void keepDriverThreadCount(Environment& environment);

// What a Wayland client of the compositor whose socket `socket` is in `runtimeDirectory` needs.
Environment waylandClient(const std::string& runtimeDirectory, const std::string& socket);

// Sets an environment variable of this process for as long as it lives, and puts back what
// was there before. For what the X library reads only from the environment (XAUTHORITY), where
// every connection this process opens must see it.
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A new private (0700) folder under $TMPDIR or /tmp, made at once with mkdtemp.
std::string makeTemporaryFolder(const std::string& stem);

// A makeTemporaryFolder folder, removed with all it holds when this goes.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& stem) : path_(makeTemporaryFolder(stem)) {}
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// How a process ended: its exit status, or the signal that ended it.
struct Ending {
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool coreDumped = false;
    // Gone, but no longer this process's child (ECHILD), so how it ended is not known.
    bool unknown = false;
};

// How a child is started, beyond its command and environment.
struct Spawn {
    // The child leads a process group of its own, and ending it ends everything it started
    // too: a compositor and its Xwayland, say.
    bool ownGroup = false;
    // A descriptor of this process's that the child keeps, at the same number (an X server's
    // -displayfd); -1 for none. Every other descriptor is closed in the child.
    int inherit = -1;
    // When the Process goes, the child is asked to end (terminate()) before it is killed: a
    // compositor or a session's service, which tidies up what it made.
    bool endGently = false;
};

// A child process with its stdout and stderr captured; killed if still running at the end.
// The kernel kills it (SIGKILL) when the thread that started it ends, however it ends: a
// test that crashes, or is killed by ctest's timeout, leaves no child behind.
class Process {
  public:
    // `program` is a path, or a name looked up on $PATH.
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const Environment& environment, Spawn how = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::string& program() const { return program_; }
    pid_t pid() const { return pid_; }
    bool running();
    // Asks it to end (SIGTERM) and waits for that, killing it when it takes too long.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Ends it at once (SIGKILL), as a crash would, and collects the ending.
    void kill();
    // Sends it (its process group, where it has one) a signal and collects nothing.
    void signal(int number);
    std::optional<Ending> waitFor(std::chrono::milliseconds timeout);
    std::string standardError() const;
    std::string standardOutput() const;
    // The last `count` lines of its stderr, for a message that says why it failed.
    std::string errorTail(int count = 20) const;

  private:
    // Collects the ending, waiting for it or not; true once it is collected.
    bool reap(bool block);
    // Its captured output, first, so that it goes last.
    TemporaryFolder folder_;
    std::string program_;
    pid_t pid_ = -1;
    bool ownGroup_ = false;
    bool endGently_ = false;
    std::optional<Ending> ending_;
};

// `command` (a program, by path or on $PATH, and its first arguments) followed by `arguments`.
std::unique_ptr<Process> startCommand(std::vector<std::string> command,
                                      const std::vector<std::string>& arguments,
                                      const Environment& environment);

// Whether `program` (a bare name) is on $PATH, as a shell would find it.
bool onPath(const std::string& program);

// Runs a command to its end; when it fails, throws with how it ended (its status, the signal
// that ended it, or a time-out) and its stderr.
void runCommand(const std::vector<std::string>& command, const Environment& environment = {});
// The same, giving what it printed on stdout.
std::string outputOf(const std::vector<std::string>& command, const Environment& environment = {});

// How a process ended, in a few words: "ended with status 1", "was killed by signal 9", or,
// with no ending, "did not end within 30 s".
std::string howItEnded(const std::optional<Ending>& ending, std::chrono::seconds waited);

// What a command prints on stdout and stderr, however it ends, such as its help; throws, saying
// so, when it does not end within 30 s.
std::string everythingPrintedBy(const std::vector<std::string>& command);

// The first line a command prints, such as its version; throws as everythingPrintedBy does.
std::string firstLineOf(const std::vector<std::string>& command);

// The whole contents of a file; empty when it is missing or cannot be read, as well as when it
// is empty.
std::string readFile(const std::string& path);

// The end of a text of lines (a log), where a failure to start shows.
std::string lastLines(const std::string& text, int count);

} // namespace harness
