// labwc, Raspberry Pi OS's desktop: a wlroots compositor on headless outputs, with its Xwayland
// and, where the caller gives one, an autostart file; keys and pointer go in through its
// virtual-keyboard and virtual-pointer protocols (tools/wlr_input), as a device's would.
#include "compositor.h"
#include "desktop_kinds.h"
#include "desktops.h"
#include "input.h"
#include "output.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace harness {

std::unique_ptr<Desktop> startLabwc(const DesktopKind& kind, const DesktopOptions& options,
                                    std::unique_ptr<XServer>) {
    auto parts = std::make_unique<CompositorParts>(options.idle);
    const UserSession& session = parts->session;
    Environment environment = session.environment();
    environment.merge(wlrootsHeadless(options.monitors));
    // Its own settings folder, empty but for the caller's autostart: labwc's defaults.
    const std::string configuration = session.folder() + "/home/.config/labwc";
    std::filesystem::create_directories(configuration);
    if (!options.autostart.empty()) {
        std::ofstream(configuration + "/autostart") << options.autostart;
    }
    const std::string report = session.runtimeDirectory() + "/displays";
    // labwc splits its startup command into words itself, with no shell.
    Process& labwc =
        parts->start("labwc", {"-s", "sh -c '" + reportDisplays(report) + "'"}, environment);
    const ReportedDisplays displays = waitForReportedDisplays(report, labwc, "labwc");
    const Environment client = waylandClient(session.runtimeDirectory(), displays.wayland);
    Desktop::About about{.display = displays.x,
                         .version = firstLineOf({"labwc", "--version"}),
                         .busAddress = session.busAddress(),
                         .outputWidth = HEADLESS_WIDTH,
                         .outputHeight = HEADLESS_HEIGHT};
    scaleWlrootsOutputs(client, about.display, about.version, options.monitors, options.scale);
    auto input = std::make_unique<WlrootsInput>(session.runtimeDirectory(), displays.wayland,
                                                options.monitors * HEADLESS_WIDTH, HEADLESS_HEIGHT);
    if (!input->settleKeyboard()) {
        throw std::runtime_error(about.version + " offers no virtual keyboard to wlr_input");
    }
    auto output = std::make_unique<GrimReader>(client);
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input),
                                     std::move(output));
}

// labwc is in Debian 13 and later.
std::optional<std::string> labwcUnavailable() {
    if (const auto missing = missingProgram({"labwc"}, " (labwc is in Debian 13 and later)")) {
        return missing;
    }
    if (const auto missing = missingProgram({"grim"})) {
        return missing;
    }
    return wlrInputMissing();
}

} // namespace harness
