// Child processes: spawned with their own environment and output files, and reaped.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace session {

namespace {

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

ScopedVariable::ScopedVariable(std::string name, const std::string& value)
    : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
        previous_ = previous;
    }
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::string makeTemporaryFolder(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    std::string path =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment, bool ownGroup)
    : ownGroup_(ownGroup), folder_(makeTemporaryFolder("tessavin-process")) {
    std::vector<std::string> args = {program};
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

    const std::string output = folder_ + "/stdout";
    const std::string error = folder_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup_) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    // posix_spawnp searches $PATH of this process for a bare name, as a shell would.
    const int failed =
        posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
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

void Process::kill() {
    if (running()) {
        signal(SIGKILL);
        waitFor(std::chrono::seconds(10));
    }
}

Process::~Process() {
    if (running()) {
        signal(SIGKILL);
        waitpid(pid_, nullptr, 0);
    } else if (ownGroup_) {
        signal(SIGKILL);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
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
    return readFile(folder_ + "/stderr");
}
std::string Process::standardOutput() const {
    return readFile(folder_ + "/stdout");
}

std::unique_ptr<Process> startCommand(std::vector<std::string> command,
                                      const std::vector<std::string>& arguments,
                                      const Environment& environment) {
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<Process>(program, command, environment);
}

void runCommand(const std::vector<std::string>& command, const Environment& environment) {
    const auto process = startCommand(command, {}, environment);
    const auto ending = process->waitFor(std::chrono::seconds(60));
    if (!ending || !ending->exited || ending->status != 0) {
        throw std::runtime_error(command.front() + " failed: " + process->standardError());
    }
}

std::string firstLineOf(const std::vector<std::string>& command) {
    const auto process = startCommand(command, {}, {});
    process->waitFor(std::chrono::seconds(30));
    const std::string text = process->standardOutput() + process->standardError();
    return text.substr(0, text.find('\n'));
}

} // namespace session
