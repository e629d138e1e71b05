// labwc, Raspberry Pi OS's desktop: a wlroots compositor on headless outputs, with its Xwayland
// and, where the caller gives one, an autostart file; keys and pointer go in through its
// virtual-keyboard and virtual-pointer protocols (tools/wlr_input), as a device's would.
#include "desktop_parts.h"
#include "desktops.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace harness {

namespace {

class LabwcDesktop : public CompositorDesktop {
  public:
    LabwcDesktop(const DesktopKind& kind, const DesktopOptions& options)
        : CompositorDesktop(kind, options.idle) {
        version_ = firstLineOf({"labwc", "--version"});
        Environment environment = session_->environment();
        environment.merge(wlrootsHeadless(options.monitors));
        // Its own settings folder, empty but for the caller's autostart: labwc's defaults.
        const std::string configuration = session_->folder() + "/home/.config/labwc";
        std::filesystem::create_directories(configuration);
        if (!options.autostart.empty()) {
            std::ofstream(configuration + "/autostart") << options.autostart;
        }
        const std::string report = session_->runtimeDirectory() + "/displays";
        manager_ = std::make_unique<Process>(
            "labwc",
            // labwc splits its startup command into words itself, with no shell.
            std::vector<std::string>{"-s", "sh -c '" + reportDisplays(report) + "'"}, environment,
            Spawn{.ownGroup = true});
        const ReportedDisplays displays = waitForReportedDisplays(report, *manager_, "labwc");
        name_ = displays.x;
        input_ = std::make_unique<WlrootsInput>(session_->runtimeDirectory(), displays.wayland,
                                                options.monitors * HEADLESS_WIDTH, HEADLESS_HEIGHT);
        if (!input_->settleKeyboard()) {
            throw std::runtime_error(version_ + " offers no virtual keyboard to wlr_input");
        }
    }

    void pressKey(unsigned long keysym) override { input_->pressKey(keysym); }
    void movePointer(int x, int y) override { input_->movePointer(x, y); }

  private:
    std::unique_ptr<WlrootsInput> input_;
};

} // namespace

std::unique_ptr<Desktop> startLabwc(const DesktopKind& kind, const DesktopOptions& options,
                                    std::unique_ptr<XServer>) {
    return std::make_unique<LabwcDesktop>(kind, options);
}

// labwc is in Debian 13 and later.
std::optional<std::string> labwcUnavailable() {
    if (const auto missing = missingProgram({"labwc"}, " (labwc is in Debian 13 and later)")) {
        return missing;
    }
    return wlrInputMissing();
}

} // namespace harness
