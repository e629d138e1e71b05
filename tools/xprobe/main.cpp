// xprobe: the command-line face of the X helper, for the run, benchmark and soak scripts.
#include "xprobe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

int usage() {
    std::fputs("usage: xprobe reachable | wait-window [SECONDS] | title | title-changes SECONDS"
               " | screenshot FILE.png | key KEYSYM\n",
               stderr);
    return 2;
}

// Turns the 0 of a failed search into an exception, which main prints before exiting 1, so the
// commands that call this can use the window without a test of their own.
xprobe::Window requireWindow(xprobe::Connection& x) {
    const xprobe::Window window = x.findTitledWindow();
    if (window == 0) {
        throw std::runtime_error("no titled window on the display");
    }
    return window;
}

// Fractions count: "0.25" gives 250 ms. Text that is no number makes atof return 0, so the wait is
// over at once.
std::chrono::milliseconds seconds(const char* text) {
    return std::chrono::milliseconds(static_cast<long>(std::atof(text) * 1000));
}

int waitWindow(xprobe::Connection& x, int argc, char* argv[]) {
    // The table asks for no argument here, so the seconds are optional and argv[2] is read only
    // where it exists.
    const xprobe::Window window = x.waitForTitledWindow(seconds(argc > 2 ? argv[2] : "10"));
    if (window == 0) {
        std::fputs("xprobe: no window appeared\n", stderr);
        return 1;
    }
    std::printf("0x%lx\n", window);
    return 0;
}

int printTitle(xprobe::Connection& x, int, char*[]) {
    std::printf("%s\n", x.title(requireWindow(x)).value_or("").c_str());
    return 0;
}

// How often the title was set during the period, then the title at its end.
int countTitleChanges(xprobe::Connection& x, int, char* argv[]) {
    const xprobe::Window window = requireWindow(x);
    x.watchTitle(window);
    const auto end = std::chrono::steady_clock::now() + seconds(argv[2]);
    int changes = 0;
    for (;;) {
        // Worked out anew after every change, so a title that keeps changing cannot stretch the
        // period. The loop also ends early if the title cannot be read after a change, since
        // waitForTitleChange then returns nothing.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !x.waitForTitleChange(window, left)) {
            break;
        }
        ++changes;
    }
    std::printf("%d %s\n", changes, x.title(window).value_or("").c_str());
    return 0;
}

int saveScreenshot(xprobe::Connection& x, int, char* argv[]) {
    if (!xprobe::writePng(argv[2], x.captureScreen())) {
        std::fprintf(stderr, "xprobe: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}

int pressKey(xprobe::Connection& x, int, char* argv[]) {
    const xprobe::KeySym key = XStringToKeysym(argv[2]);
    if (key == NoSymbol) {
        std::fprintf(stderr, "xprobe: unknown key %s\n", argv[2]);
        return 2;
    }
    x.pressKey(key);
    return 0;
}

struct Command {
    const char* name;
    // A minimum: main lets further arguments through, which is how wait-window gets its optional
    // one.
    int arguments; // how many it needs after its name
    int (*run)(xprobe::Connection& x, int argc, char* argv[]);
};

const Command COMMANDS[] = {
    {"reachable", 0, [](xprobe::Connection&, int, char*[]) { return 0; }},
    {"wait-window", 0, waitWindow},
    {"title", 0, printTitle},
    {"title-changes", 1, countTitleChanges},
    {"screenshot", 1, saveScreenshot},
    {"key", 1, pressKey},
};

} // namespace

int main(int argc, char* argv[]) {
    for (const Command& command : COMMANDS) {
        // The count is tested here so that a command may read argv[2] unchecked. A known name with
        // too few arguments matches no entry and ends in usage(), with exit code 2.
        if (argc >= 2 && std::strcmp(argv[1], command.name) == 0 && argc >= 2 + command.arguments) {
            try {
                // Opening the display is the whole test behind "reachable": the constructor throws
                // when it cannot, and the catch below makes that exit code 1.
                xprobe::Connection x;
                return command.run(x, argc, argv);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "xprobe: %s\n", error.what());
                return 1;
            }
        }
    }
    return usage();
}
