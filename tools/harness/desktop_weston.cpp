// Weston, headless, with its Xwayland; input arises in that Xwayland, through XTest.
#include "desktop_parts.h"
#include "desktops.h"

namespace harness {

namespace {

class WestonDesktop : public CompositorDesktop {
  public:
    WestonDesktop(const DesktopKind& kind, const DesktopOptions& options)
        : CompositorDesktop(kind, options.idle) {
        version_ = firstLineOf({"weston", "--version"});
        const std::string log = session_->runtimeDirectory() + "/weston.log";
        manager_ = std::make_unique<Process>(
            "weston",
            std::vector<std::string>{"--backend=headless-backend.so", "--xwayland", "--use-pixman",
                                     "--socket=tessavin",
                                     "--width=" + std::to_string(options.width),
                                     "--height=" + std::to_string(options.height), "--log=" + log},
            session_->environment(), Spawn{.ownGroup = true});
        name_ = waitForDisplay([&] { return readFile(log); }, "xserver listening on display ",
                               *manager_, "weston", log);
    }
};

} // namespace

std::unique_ptr<Desktop> startWeston(const DesktopKind& kind, const DesktopOptions& options,
                                     std::unique_ptr<XServer>) {
    return std::make_unique<WestonDesktop>(kind, options);
}

} // namespace harness
