// Waiting for a desktop's manager or compositor, and the displays it names.
#include "compositor.h"

#include "xprobe.h"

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

} // namespace harness
