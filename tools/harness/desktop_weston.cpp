// Weston, headless, with its Xwayland; input arises in that Xwayland, through XTest, and what it
// shows is read through its screenshooter.
#include "compositor.h"
#include "desktop_kinds.h"
#include "desktops.h"
#include "input.h"
#include "output.h"

#include <filesystem>
#include <stdexcept>

namespace harness {

namespace {

// Weston and the screenshooter must be given the same name. It can be fixed because a socket's
// name counts only within its runtime folder, and each session has its own.
constexpr const char* SOCKET = "tessavin";

// weston-screenshooter, which writes what Weston shows as a PNG file in the folder it runs in.
// Weston serves it only when started with --debug.
class WestonScreenshooter : public OutputReader {
  public:
    explicit WestonScreenshooter(Environment client) : client_(std::move(client)) {}
    // Each reading gets a new folder, so the image is found as the folder's one entry, whatever
    // name the tool gives it.
    xprobe::Capture read() override {
        const TemporaryFolder folder("tessavin-screenshot");
        // The folder goes in as $1, with "sh" filling $0, so its path needs no quoting. Where cd
        // fails, && keeps the tool from writing its image elsewhere.
        runCommand({"sh", "-c", "cd \"$1\" && exec weston-screenshooter", "sh", folder.path()},
                   client_);
        const std::filesystem::directory_iterator written(folder.path());
        if (written == std::filesystem::directory_iterator()) {
            throw std::runtime_error("weston-screenshooter wrote no image");
        }
        // The image is read here, before `folder` goes out of scope.
        return fromPngFile(written->path().string());
    }

  private:
    Environment client_;
};

} // namespace

std::unique_ptr<Desktop> startWeston(const DesktopKind& kind, const DesktopOptions& options,
                                     std::unique_ptr<XServer>) {
    auto parts = std::make_unique<CompositorParts>(options.idle);
    const std::string log = parts->session.runtimeDirectory() + "/weston.log";
    Process& weston =
        parts->start("weston",
                     {"--backend=headless-backend.so", "--xwayland", "--use-pixman", "--debug",
                      "--socket=" + std::string(SOCKET), "--width=" + std::to_string(options.width),
                      "--height=" + std::to_string(options.height), "--log=" + log},
                     parts->session.environment());
    Desktop::About about{.display =
                             waitForDisplay([&] { return readFile(log); },
                                            "xserver listening on display ", weston, "weston", log),
                         .version = firstLineOf({"weston", "--version"}),
                         .busAddress = parts->session.busAddress(),
                         .outputWidth = options.width,
                         .outputHeight = options.height};
    // Weston 10 logs a display's abstract socket that another server holds before it reads the
    // bind's error, and its log's time stamp, where the machine has no time zone
    // (/etc/localtime), overwrites that error: it then keeps the display, and X programs, which
    // try the abstract socket first, reach the other server.
    if (readFile(log).find("failed to bind to @/tmp/.X11-unix/X" + about.display.substr(1) + ":") !=
        std::string::npos) {
        throw std::runtime_error(about.version + " kept the X display " + about.display +
                                 " whose abstract socket another server holds (it does so where "
                                 "the machine has no time zone: install tzdata)");
    }
    auto input = std::make_unique<XTestInput>(about.display);
    auto output = std::make_unique<WestonScreenshooter>(
        waylandClient(parts->session.runtimeDirectory(), SOCKET));
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input),
                                     std::move(output));
}

} // namespace harness
