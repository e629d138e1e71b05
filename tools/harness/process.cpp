// Child processes: forked with their own environment and output files, tied to the thread that
// started them by the kernel's parent-death signal, and reaped.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

namespace harness {

namespace {

constexpr const char* rasterizerThreads = "LP_NUM_THREADS";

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

// A null-terminated vector of pointers into `strings`, as exec takes.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// `program` as exec finds it: a path as it is, a bare name on this process's $PATH, as a shell
// would. Looked up before the fork, where a failure can still say what was missing.
std::string resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat status = {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("cannot start " + program + ": not found on $PATH");
}

int openOrThrow(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// Between fork and exec only async-signal-safe calls; a failure is written to `report` as the
// errno it met, for the parent to tell.
[[noreturn]] void becomeChild(pid_t parent, const Spawn& how, int input, int output, int error,
                              int report, const char* path, char* const* argv, char* const* envp) {
    // The kernel ends the child when the thread that forked it ends; a parent that ended
    // before this line is no longer the parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        _exit(127);
    }
    if (how.ownGroup) {
        setpgid(0, 0);
    }
    // Signals that a test's process blocks are not the child's business.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(error, 2) < 0 ||
        (how.inherit >= 0 && fcntl(how.inherit, F_SETFD, 0) != 0)) {
        const int failure = errno;
        (void)!write(report, &failure, sizeof failure);
        _exit(127);
    }
    execve(path, argv, envp);
    const int failure = errno;
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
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

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

void keepDriverThreadCount(Environment& environment) {
    if (std::getenv(rasterizerThreads) == nullptr) {
        environment.emplace(rasterizerThreads, std::nullopt);
    }
}

Environment waylandClient(const std::string& runtimeDirectory, const std::string& socket) {
    return {{"XDG_RUNTIME_DIR", runtimeDirectory}, {"WAYLAND_DISPLAY", socket}};
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment, Spawn how)
    : folder_("tessavin-process"), program_(program), ownGroup_(how.ownGroup),
      endGently_(how.endGently) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = pointersTo(args);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (environment.count(entry.substr(0, entry.find('='))) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto& [key, value] : environment) {
        if (value) {
            env.push_back(key + "=" + *value);
        }
    }
    // llvmpipe gives every GL client (the program, a compositor, Xwayland) a rasterizer thread
    // per core, and the suite runs many at once, so each would spin on every core the others
    // need. One each, unless the run or the caller chooses.
    if (environment.count(rasterizerThreads) == 0 && std::getenv(rasterizerThreads) == nullptr) {
        env.push_back(std::string(rasterizerThreads) + "=1");
    }
    std::vector<char*> envp = pointersTo(env);

    int report[2] = {-1, -1};
    int files[3] = {-1, -1, -1};
    const auto closeAll = [&] {
        for (const int fd : {report[0], report[1], files[0], files[1], files[2]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    };
    try {
        const std::string path = resolve(program);
        files[0] = openOrThrow("/dev/null", O_RDONLY);
        files[1] = openOrThrow(folder_.path() + "/stdout", O_WRONLY | O_CREAT | O_TRUNC);
        files[2] = openOrThrow(folder_.path() + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
        if (pipe2(report, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) {
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
        }
        if (pid_ == 0) {
            becomeChild(parent, how, files[0], files[1], files[2], report[1], path.c_str(),
                        argv.data(), envp.data());
        }
        if (ownGroup_) {
            // Also here, so that the group exists before this returns, whichever runs first.
            setpgid(pid_, pid_);
        }
        close(report[1]);
        report[1] = -1;
        // The report pipe closes at exec; an errno on it is a failure to start.
        int failure = 0;
        ssize_t got = 0;
        do {
            got = read(report[0], &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof failure)) {
            reap(true);
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(failure));
        }
    } catch (...) {
        closeAll();
        throw;
    }
    closeAll();
}

void Process::signal(int number) {
    ::kill(ownGroup_ ? -pid_ : pid_, number);
}

bool Process::reap(bool block) {
    if (ending_) {
        return true;
    }
    int raw = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        ending_ = decode(raw);
    } else if (got < 0) {
        // Not this process's child any more (ECHILD).
        ending_ = Ending{};
        ending_->unknown = true;
    }
    return ending_.has_value();
}

void Process::terminate(std::chrono::milliseconds grace) {
    if (running()) {
        signal(SIGTERM);
        if (!waitFor(grace)) {
            signal(SIGKILL);
            reap(true);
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
        reap(true);
    }
}

Process::~Process() {
    if (endGently_) {
        terminate();
    }
    if (running() || ownGroup_) {
        signal(SIGKILL);
    }
    reap(true);
}

bool Process::running() {
    return !reap(false);
}

std::optional<Ending> Process::waitFor(std::chrono::milliseconds timeout) {
    pollUntil(timeout, std::chrono::milliseconds(10), [&] { return !running(); });
    return ending_;
}

std::string Process::standardError() const {
    return readFile(folder_.path() + "/stderr");
}
std::string Process::standardOutput() const {
    return readFile(folder_.path() + "/stdout");
}
std::string Process::errorTail(int count) const {
    return lastLines(standardError(), count);
}

std::unique_ptr<Process> startCommand(std::vector<std::string> command,
                                      const std::vector<std::string>& arguments,
                                      const Environment& environment) {
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<Process>(program, command, environment);
}

bool onPath(const std::string& program) {
    try {
        resolve(program);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string howItEnded(const std::optional<Ending>& ending, std::chrono::seconds waited) {
    return !ending           ? "did not end within " + std::to_string(waited.count()) + " s"
           : ending->unknown ? "ended, how is not known (no child of the harness's any more)"
           : ending->exited  ? "ended with status " + std::to_string(ending->status)
                             : "was killed by signal " + std::to_string(ending->signal);
}

std::string outputOf(const std::vector<std::string>& command, const Environment& environment) {
    constexpr std::chrono::seconds PATIENCE(60);
    const auto process = startCommand(command, {}, environment);
    const auto ending = process->waitFor(PATIENCE);
    if (ending && ending->exited && ending->status == 0) {
        return process->standardOutput();
    }
    // How it ended, then what it said.
    throw std::runtime_error(command.front() + " " + howItEnded(ending, PATIENCE) + ": " +
                             process->errorTail());
}

void runCommand(const std::vector<std::string>& command, const Environment& environment) {
    outputOf(command, environment);
}

std::string everythingPrintedBy(const std::vector<std::string>& command) {
    constexpr std::chrono::seconds PATIENCE(30);
    const auto process = startCommand(command, {}, {});
    const auto ending = process->waitFor(PATIENCE);
    if (!ending) {
        throw std::runtime_error(command.front() + " " + howItEnded(ending, PATIENCE));
    }
    return process->standardOutput() + process->standardError();
}

std::string firstLineOf(const std::vector<std::string>& command) {
    const std::string text = everythingPrintedBy(command);
    return text.substr(0, text.find('\n'));
}

} // namespace harness
