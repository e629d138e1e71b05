// cage, the Wayland kiosk, on a headless output with its Xwayland. cage will not run as root,
// so it runs as nobody, and its first client lets the tests' own X clients (root's) in. Keys go
// through its virtual-keyboard protocol where it has one; cage 0.1.4 has none, and there they
// go through XTest into its Xwayland, as the pointer does everywhere.
#include "desktop_parts.h"
#include "desktops.h"

#include <filesystem>

namespace harness {

namespace {

constexpr const char* USER = "nobody";
constexpr const char* GROUP = "nogroup";
constexpr const char* X_SOCKETS = "/tmp/.X11-unix";

class CageDesktop : public CompositorDesktop {
  public:
    CageDesktop(const DesktopKind& kind, const DesktopOptions& options)
        : CompositorDesktop(kind, options.idle) {
        version_ = firstLineOf({"cage", "-v"});
        // The login's folders are the kiosk user's; and X servers' sockets go where every
        // user may make one, as a booted system's tmpfiles make it (a fresh root has none).
        runCommand({"chown", "-R", std::string(USER) + ":" + GROUP, session_->folder()});
        std::filesystem::create_directories(X_SOCKETS);
        std::filesystem::permissions(X_SOCKETS, std::filesystem::perms::all |
                                                    std::filesystem::perms::sticky_bit);
        Environment environment = session_->environment();
        environment.merge(wlrootsHeadless(options.monitors));
        // cage shows its one program full screen and ends with it; this one stands in for the
        // program until the tests start theirs, once it has let root's clients in.
        const std::string report = session_->runtimeDirectory() + "/displays";
        const std::string program = "xhost +si:localuser:root >/dev/null && " +
                                    reportDisplays(report) + " && exec sleep 86400";
        manager_ = std::make_unique<Process>(
            "setpriv",
            std::vector<std::string>{
                "--reuid=" + std::string(USER), "--regid=" + std::string(GROUP), "--clear-groups",
                "--pdeathsig", "SIGKILL", "--", "cage", "--", "sh", "-c", program},
            environment, Spawn{.ownGroup = true});
        const ReportedDisplays displays = waitForReportedDisplays(report, *manager_, "cage");
        name_ = displays.x;
        input_ = std::make_unique<WlrootsInput>(session_->runtimeDirectory(), displays.wayland,
                                                HEADLESS_WIDTH, HEADLESS_HEIGHT);
        keys_ = !wlrInputMissing() && input_->settleKeyboard();
        // The pointer goes through XTest everywhere: a kiosk has no mouse to speak of, and
        // cage's virtual pointer leaves the X server's pointer showing (docs/desktops.md).
        // The tests say how input went, in one line.
        inputNote_ = version_ + (keys_ ? ": keys go through its virtual keyboard, the pointer "
                                         "through XTest into its Xwayland"
                                       : " has no virtual-keyboard protocol: keys and pointer go "
                                         "through XTest into its Xwayland");
    }

    void pressKey(unsigned long keysym) override {
        keys_ ? input_->pressKey(keysym) : Desktop::pressKey(keysym);
    }

  private:
    std::unique_ptr<WlrootsInput> input_;
    bool keys_ = false;
};

} // namespace

std::optional<std::string> cageUnavailable() {
    return missingProgram({"cage", "setpriv", "xhost"});
}

std::unique_ptr<Desktop> startCage(const DesktopKind& kind, const DesktopOptions& options,
                                   std::unique_ptr<XServer>) {
    return std::make_unique<CageDesktop>(kind, options);
}

} // namespace harness
