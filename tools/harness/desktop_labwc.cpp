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
    WlrootsStart labwc =
        startWlroots(options, "labwc", {"labwc", "--version"},
                     [&](const UserSession& session, const std::string& startup) {
                         // Its own settings folder, empty but for the caller's autostart: labwc's
                         // defaults.
                         const std::string configuration = session.folder() + "/home/.config/labwc";
                         std::filesystem::create_directories(configuration);
                         if (!options.autostart.empty()) {
                             std::ofstream(configuration + "/autostart") << options.autostart;
                         }
                         // labwc splits its startup command into words itself, with no shell.
                         return std::vector<std::string>{"labwc", "-s", "sh -c '" + startup + "'"};
                     });
    auto input = std::make_unique<WlrootsInput>(labwc.parts->session.runtimeDirectory(),
                                                labwc.displays.wayland,
                                                options.monitors * HEADLESS_WIDTH, HEADLESS_HEIGHT);
    if (!input->settleKeyboard()) {
        throw std::runtime_error(labwc.about.version + " offers no virtual keyboard to wlr_input");
    }
    auto output = std::make_unique<GrimReader>(labwc.client);
    return std::make_unique<Desktop>(kind, std::move(labwc.about), std::move(labwc.parts),
                                     std::move(input), std::move(output));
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
