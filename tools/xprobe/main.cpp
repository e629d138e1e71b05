// xprobe: the command-line face of the X helper, for the run, benchmark and soak scripts.
#include "xprobe.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cerrno>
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

xprobe::Window requireWindow(xprobe::Connection& x) {
    const xprobe::Window window = x.findTitledWindow();
    if (window == 0) {
        throw std::runtime_error("no titled window on the display");
    }
    return window;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    try {
        xprobe::Connection x;
        if (command == "reachable") {
            return 0;
        }
        if (command == "wait-window") {
            const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
            const xprobe::Window window =
                x.waitForTitledWindow(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
            if (window == 0) {
                std::fputs("xprobe: no window appeared\n", stderr);
                return 1;
            }
            std::printf("0x%lx\n", window);
            return 0;
        }
        if (command == "title") {
            std::printf("%s\n", x.title(requireWindow(x)).value_or("").c_str());
            return 0;
        }
        if (command == "title-changes" && argc > 2) {
            // How often the title was set during the period, then the title at its end.
            const xprobe::Window window = requireWindow(x);
            x.watchTitle(window);
            const auto end =
                std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000));
            int changes = 0;
            for (;;) {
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
        if (command == "screenshot" && argc > 2) {
            if (!xprobe::writePng(argv[2], x.captureScreen())) {
                std::fprintf(stderr, "xprobe: cannot write %s: %s\n", argv[2],
                             std::strerror(errno));
                return 1;
            }
            return 0;
        }
        if (command == "key" && argc > 2) {
            const xprobe::KeySym key = XStringToKeysym(argv[2]);
            if (key == NoSymbol) {
                std::fprintf(stderr, "xprobe: unknown key %s\n", argv[2]);
                return 2;
            }
            x.pressKey(key);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "xprobe: %s\n", error.what());
        return 1;
    }
    return usage();
}
