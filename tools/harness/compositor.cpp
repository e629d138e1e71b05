// Waiting for a desktop's manager or compositor, and the displays it names.
#include "compositor.h"

#include "xprobe.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace harness {

void waitUntilManaging(const std::string& display, Process& manager, const std::string& what) {
    xprobe::Connection x(display);
    // A manager names its check window before it is through starting, and one still starting
    // on a loaded machine (openbox reading its fonts the first time) can drop a window's map
    // request for good; freeglut then waits for the map for ever. A user starts the program on
    // a desktop that is up; so do the tests: once a window of the harness's own is managed.
    waitUntil([&] { return x.managerRunning() && x.managesNewWindows(std::chrono::seconds(2)); },
              manager, what + " (managing windows)", std::chrono::seconds(90));
}

std::optional<std::string> displayAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    const std::size_t end =
        at == std::string::npos ? at : text.find_first_of(", \n", at + marker.size());
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(at + marker.size(), end - at - marker.size());
}

std::optional<std::string> missingProgram(const std::vector<std::string>& programs,
                                          const std::string& why) {
    for (const std::string& program : programs) {
        if (!onPath(program)) {
            return "no " + program + " here" + why;
        }
    }
    return std::nullopt;
}

Environment wlrootsHeadless(int outputs) {
    return {{"WLR_BACKENDS", "headless"},
            {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
            {"WLR_LIBINPUT_NO_DEVICES", "1"},
            {"WLR_RENDERER", "pixman"}};
}

void makeXSocketFolder() {
    constexpr const char* X_SOCKETS = "/tmp/.X11-unix";
    // The machine's own folder (root's, wherever an X server has run) is already open to every
    // user and is not ours to change. Where there is none, one is made open and then put in
    // place whole, so that a test beside this one never sees it half set up.
    if (std::filesystem::is_directory(X_SOCKETS)) {
        return;
    }
    std::string made = std::string(X_SOCKETS) + ".XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + made);
    }
    std::filesystem::permissions(made,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, X_SOCKETS, RENAME_NOREPLACE) != 0) {
        const int error = errno;
        std::filesystem::remove(made);
        if (error != EEXIST) {
            throw std::system_error(error, std::generic_category(),
                                    std::string("cannot make ") + X_SOCKETS);
        }
    }
}

void scaleWlrootsOutputs(const Environment& client, const std::string& display,
                         const std::string& version, int outputs, double scale) {
    if (scale == 1) {
        return;
    }
    for (int output = 1; output <= outputs; ++output) {
        try {
            runCommand({"wlr-randr", "--output", "HEADLESS-" + std::to_string(output), "--scale",
                        std::to_string(scale)},
                       client);
        } catch (const std::runtime_error& error) {
            if (std::string(error.what()).find("doesn't support wlr-output-management") !=
                std::string::npos) {
                throw DesktopUnavailable(version +
                                         " offers no output management, so its users cannot "
                                         "scale its outputs: " +
                                         error.what());
            }
            throw;
        }
    }
    // A connection sees the screen's size as it was when it opened.
    int width = 0;
    if (!pollUntil(std::chrono::seconds(10), std::chrono::milliseconds(100), [&] {
            width = xprobe::Connection(display).screenWidth();
            return width < outputs * HEADLESS_WIDTH;
        })) {
        throw std::runtime_error("the Xwayland on " + display + " still shows " +
                                 std::to_string(width) + " pixels across at scale " +
                                 std::to_string(scale));
    }
}

std::string reportDisplays(const std::string& file) {
    return "echo \"display $DISPLAY wayland $WAYLAND_DISPLAY\" > " + file;
}

ReportedDisplays waitForReportedDisplays(const std::string& file, Process& compositor,
                                         const std::string& what) {
    ReportedDisplays displays;
    displays.x = waitForDisplay([&] { return readFile(file); }, "display ", compositor, what);
    displays.wayland = displayAfter(readFile(file), "wayland ").value_or("");
    return displays;
}

Process& CompositorParts::start(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const Environment& environment) {
    compositor = std::make_unique<Process>(program, arguments, environment,
                                           Spawn{.ownGroup = true, .endGently = true});
    manager = compositor.get();
    return *compositor;
}

WlrootsStart startWlroots(const DesktopOptions& options, const std::string& what,
                          const std::vector<std::string>& version, const WlrootsCommand& command) {
    WlrootsStart started{.parts = std::make_unique<CompositorParts>(options.idle)};
    const UserSession& session = started.parts->session;
    Environment environment = session.environment();
    environment.merge(wlrootsHeadless(options.monitors));
    const std::string report = session.runtimeDirectory() + "/displays";
    const std::vector<std::string> words = command(session, reportDisplays(report));
    Process& compositor = started.parts->start(
        words.front(), std::vector<std::string>(words.begin() + 1, words.end()), environment);
    started.displays = waitForReportedDisplays(report, compositor, what);
    started.client = waylandClient(session.runtimeDirectory(), started.displays.wayland);
    started.about = {.display = started.displays.x,
                     .version = firstLineOf(version),
                     .busAddress = session.busAddress(),
                     .outputWidth = HEADLESS_WIDTH,
                     .outputHeight = HEADLESS_HEIGHT};
    scaleWlrootsOutputs(started.client, started.about.display, started.about.version,
                        options.monitors, options.scale);
    return started;
}

} // namespace harness
