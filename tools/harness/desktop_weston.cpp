// Weston, headless, with its Xwayland; input arises in that Xwayland, through XTest.
#include "compositor.h"
#include "desktops.h"
#include "input.h"

namespace harness {

std::unique_ptr<Desktop> startWeston(const DesktopKind& kind, const DesktopOptions& options,
                                     std::unique_ptr<XServer>) {
    auto parts = std::make_unique<CompositorParts>(options.idle);
    const std::string log = parts->session.runtimeDirectory() + "/weston.log";
    Process& weston = parts->start("weston",
                                   {"--backend=headless-backend.so", "--xwayland", "--use-pixman",
                                    "--socket=tessavin", "--width=" + std::to_string(options.width),
                                    "--height=" + std::to_string(options.height), "--log=" + log},
                                   parts->session.environment());
    Desktop::About about{.display =
                             waitForDisplay([&] { return readFile(log); },
                                            "xserver listening on display ", weston, "weston", log),
                         .version = firstLineOf({"weston", "--version"}),
                         .busAddress = parts->session.busAddress()};
    auto input = std::make_unique<XTestInput>(about.display);
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input));
}

} // namespace harness
