// A board under QEMU: QEMU's QMP monitor and the board's console shell over Unix sockets,
// its screen dumped as PPM and read into a capture.
#include "machine.h"

#include "output.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace harness {

namespace {

using namespace std::chrono_literals;

// QEMU makes its sockets as it starts; connected to once they are there.
int connectTo(const std::string& path, const Deadline& deadline) {
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            close(fd);
            throw std::runtime_error("socket path too long: " + path);
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        if (deadline.passed()) {
            throw std::runtime_error("QEMU did not open " + path);
        }
        std::this_thread::sleep_for(50ms);
    }
}

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error(std::string("QEMU's socket: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Reads what is there into `buffer` within `wait`; false when nothing came.
bool receive(int fd, std::string& buffer, std::chrono::milliseconds wait) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        throw std::runtime_error("QEMU closed its socket");
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

} // namespace

std::string BoardImage::acceleratorLine() const {
    const std::string line = firstLine(readFile(folder + "/accelerator"));
    return line.empty() ? "tcg (no probe was made)" : line;
}

std::string BoardImage::arch() const {
    const std::string line = firstLine(readFile(folder + "/arch"));
    return line.empty() ? "amd64" : line;
}

Machine::Machine(const BoardImage& image, const std::string& kernelArguments)
    : folder_("tessavin-board") {
    const std::string accelerator = image.acceleratorLine().substr(0, 3) == "kvm" ? "kvm" : "tcg";
    std::vector<std::string> arguments;
    const auto add = [&](std::initializer_list<std::string> words) {
        arguments.insert(arguments.end(), words);
    };
    std::string program;
    std::string console;
    if (image.arch() == "arm64") {
        // A Raspberry Pi's CPU on QEMU's virt machine, whose GPU and keyboard are virtio's.
        program = "qemu-system-aarch64";
        console = "ttyAMA0";
        add({"-M", "virt", "-cpu", accelerator == "kvm" ? "host" : "cortex-a72", "-device",
             "virtio-gpu-pci", "-device", "virtio-keyboard-pci"});
    } else {
        // A PC with its own PS/2 keyboard, and a virtio GPU with a VGA front.
        program = "qemu-system-x86_64";
        console = "ttyS0";
        add({"-M", "pc", "-device", "virtio-vga"});
        if (accelerator == "kvm") {
            add({"-cpu", "host"});
        }
    }
    // Two CPUs, for which scripts/test counts one board at once for every two cores.
    add({"-accel", accelerator, "-m", "1536", "-smp", "2"});
    add({"-no-user-config", "-nodefaults", "-kernel", image.kernel(), "-initrd", image.initrd()});
    add({"-append", "root=/dev/vda rw console=" + console + " " + kernelArguments});
    add({"-drive", "file=" + image.disk() + ",format=raw,if=virtio,snapshot=on", "-nic", "none"});
    add({"-display", "none", "-serial", "file:" + folder_.path() + "/console.log"});
    add({"-qmp", "unix:" + folder_.path() + "/qmp.sock,server=on,wait=off"});
    add({"-chardev", "socket,id=shell,path=" + folder_.path() + "/shell.sock,server=on,wait=off"});
    add({"-device", "virtio-serial", "-device", "virtconsole,chardev=shell"});
    qemu_ = std::make_unique<Process>(program, arguments, Environment{}, Spawn{.ownGroup = true});
    const Deadline opened(30s);
    monitor_ = connectTo(folder_.path() + "/qmp.sock", opened);
    shell_ = connectTo(folder_.path() + "/shell.sock", opened);
    monitor("qmp_capabilities");
}

Machine::~Machine() {
    if (monitor_ >= 0) {
        try {
            monitor("quit");
        } catch (const std::exception&) {
            // Gone already; the process is ended below either way.
        }
        close(monitor_);
    }
    if (shell_ >= 0) {
        close(shell_);
    }
    qemu_->terminate(5s);
}

std::string Machine::monitor(const std::string& command, const std::string& arguments) {
    sendAll(monitor_, "{\"execute\": \"" + command + "\", \"arguments\": " + arguments + "}\n");
    const Deadline deadline(60s);
    for (;;) {
        // Events come between the answers, a JSON object a line.
        for (std::size_t end; (end = monitorBuffer_.find('\n')) != std::string::npos;) {
            const std::string line = monitorBuffer_.substr(0, end);
            monitorBuffer_.erase(0, end + 1);
            if (line.find("\"return\"") != std::string::npos) {
                return line;
            }
            if (line.find("\"error\"") != std::string::npos) {
                throw std::runtime_error("QEMU's " + command + " failed: " + line);
            }
        }
        if (deadline.passed()) {
            throw std::runtime_error("QEMU did not answer " + command);
        }
        receive(monitor_, monitorBuffer_, 1s);
    }
}

std::optional<ShellResult> Machine::shell(const std::string& command,
                                          std::chrono::seconds timeout) {
    // Markers that the typed line itself does not contain, as printf's format splits them.
    const std::string tag = std::to_string(++serial_);
    const std::string begin = "<<tessavin " + tag + ">>\n";
    const std::string endPrefix = "<<tessavin " + tag + " ";
    shellBuffer_.clear();
    sendAll(shell_, "printf '<<%s %s>>\\n' tessavin " + tag + "; " + command +
                        "; printf '<<%s %s %d>>\\n' tessavin " + tag + " $?\n");
    const Deadline deadline(timeout);
    for (;;) {
        const std::string text = withoutCarriageReturns(shellBuffer_);
        const std::size_t start = text.find(begin);
        const std::size_t end =
            start == std::string::npos ? start : text.find(endPrefix, start + begin.size());
        const std::size_t close = end == std::string::npos ? end : text.find(">>", end);
        if (close != std::string::npos) {
            ShellResult result;
            result.output = text.substr(start + begin.size(), end - start - begin.size());
            result.status = std::stoi(text.substr(end + endPrefix.size()));
            return result;
        }
        if (deadline.passed()) {
            return std::nullopt;
        }
        receive(shell_, shellBuffer_, std::min<std::chrono::milliseconds>(deadline.left(), 1s));
    }
}

std::optional<std::string> Machine::read(const std::string& command) {
    const auto result = shell(command);
    if (!result || result->status != 0) {
        return std::nullopt;
    }
    return result->output;
}

bool Machine::waitForShell(const Deadline& deadline) {
    // Until the console's getty has logged root in, what is typed goes nowhere; each try
    // gives up soon and types again. The shell's echo and prompts are turned off, and its
    // bracketed-paste marks and systemd's colours with them.
    return pollUntil(deadline, 1s, [&] {
        const auto answer = shell("stty -echo; PS1=; PS2=; bind 'set enable-bracketed-paste off'; "
                                  "export TERM=dumb SYSTEMD_COLORS=0 SYSTEMD_PAGER=cat",
                                  5s);
        return answer && answer->status == 0;
    });
}

xprobe::Capture Machine::screen() {
    const std::string path = folder_.path() + "/screen.ppm";
    monitor("screendump", "{\"filename\": \"" + path + "\"}");
    try {
        return fromPpm(readFile(path));
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("QEMU's screendump " + path + ": " + error.what());
    }
}

void Machine::pressKey(const std::string& qcode) {
    monitor("send-key", "{\"keys\": [{\"type\": \"qcode\", \"data\": \"" + qcode + "\"}]}");
}

std::string Machine::consoleTail(int lines) const {
    return lastLines(readFile(folder_.path() + "/console.log"), lines);
}

} // namespace harness
