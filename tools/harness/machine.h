// A whole board booted under QEMU: its screen read through QEMU's monitor, keys typed on its
// keyboard, and a root shell on its virtual console through which a test reads its state.
#pragma once

#include "process.h"
#include "xprobe.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace harness {

// What scripts/boot-image made: the disk and the kernel and initrd that boot it, the board's
// architecture ("amd64", a PC, or "arm64", QEMU's virt machine), and the accelerator its probe
// found ("kvm" or "tcg", with why on the rest of the line).
struct BoardImage {
    std::string folder;
    std::string arch() const;
    std::string disk() const { return folder + "/disk.img"; }
    std::string kernel() const { return folder + "/vmlinuz"; }
    std::string initrd() const { return folder + "/initrd.img"; }
    std::string acceleratorLine() const;
};

// How a command ended on the board, with what it printed (stdout and stderr together).
struct ShellResult {
    int status = -1;
    std::string output;
};

class Machine {
  public:
    // Powers the board on; the disk is written to a throwaway overlay, so each boot of a test
    // starts from the image as it was made, and a reboot keeps what the boot before it wrote.
    Machine(const BoardImage& image, const std::string& kernelArguments = "");
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Waits until the board's root shell answers.
    bool waitForShell(const Deadline& deadline);
    // Runs a one-line command in that shell; nothing when it did not end in time (the shell is
    // then stuck, so a test ends there).
    std::optional<ShellResult> shell(const std::string& command,
                                     std::chrono::seconds timeout = std::chrono::seconds(60));
    // The command's output, when it ended with status 0; else nothing.
    std::optional<std::string> read(const std::string& command);

    // What the board's screen shows now.
    xprobe::Capture screen();
    // A key typed on the board's keyboard, by QEMU's name for it ("esc").
    void pressKey(const std::string& qcode);
    // The kernel's and systemd's console, for a message that says why a boot failed.
    std::string consoleTail(int lines = 30) const;

  private:
    std::string monitor(const std::string& command, const std::string& arguments = "{}");
    // First, so that it goes last, after QEMU, whose sockets and console it holds.
    TemporaryFolder folder_;
    std::unique_ptr<Process> qemu_;
    int monitor_ = -1;
    int shell_ = -1;
    std::string monitorBuffer_;
    std::string shellBuffer_;
    unsigned serial_ = 0;
};

} // namespace harness
