// cage, the Wayland kiosk, on a headless output with its Xwayland. cage will not run as root,
// so a root's tests run it as nobody, and its first client lets their X clients in; a user's
// run it as themselves. Keys go
// through its virtual-keyboard protocol where it has one, else through XTest into its Xwayland,
// as the pointer does everywhere.
#include "compositor.h"
#include "desktop_kinds.h"
#include "desktops.h"
#include "input.h"
#include "output.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace harness {

namespace {

constexpr const char* USER = "nobody";
constexpr const char* GROUP = "nogroup";

// The name of the user the tests run as, for the X server's access list.
std::string testsUser() {
    const passwd* entry = getpwuid(geteuid());
    if (entry == nullptr) {
        throw std::runtime_error("the tests' user " + std::to_string(geteuid()) + " has no name");
    }
    return entry->pw_name;
}

} // namespace

std::optional<std::string> cageUnavailable() {
    return missingProgram({"cage", "setpriv", "xhost", "grim"});
}

std::unique_ptr<Desktop> startCage(const DesktopKind& kind, const DesktopOptions& options,
                                   std::unique_ptr<XServer>) {
    auto parts = std::make_unique<CompositorParts>(options.idle);
    const UserSession& session = parts->session;
    const bool asRoot = geteuid() == 0;
    // The login's folders are the kiosk user's.
    if (asRoot) {
        runCommand({"chown", "-R", std::string(USER) + ":" + GROUP, session.folder()});
    }
    Environment environment = session.environment();
    environment.merge(wlrootsHeadless(options.monitors));
    // cage shows its one program full screen and ends with it; this one stands in for the
    // program until the tests start theirs, once it has let root's clients in.
    const std::string report = session.runtimeDirectory() + "/displays";
    std::string program = reportDisplays(report) + " && exec sleep 86400";
    std::vector<std::string> arguments = {"--pdeathsig", "SIGKILL", "--", "cage", "--", "sh", "-c"};
    if (asRoot) {
        program = "xhost +si:localuser:" + testsUser() + " >/dev/null && " + program;
        arguments.insert(arguments.begin(), {"--reuid=" + std::string(USER),
                                             "--regid=" + std::string(GROUP), "--clear-groups"});
    }
    arguments.push_back(program);
    Process& cage = parts->start("setpriv", arguments, environment);
    const ReportedDisplays displays = waitForReportedDisplays(report, cage, "cage");
    const Environment client = waylandClient(session.runtimeDirectory(), displays.wayland);
    Desktop::About about{.display = displays.x,
                         .version = firstLineOf({"cage", "-v"}),
                         .busAddress = session.busAddress(),
                         .outputWidth = HEADLESS_WIDTH,
                         .outputHeight = HEADLESS_HEIGHT};
    scaleWlrootsOutputs(client, about.display, about.version, options.monitors, options.scale);
    // The pointer goes through XTest everywhere: a kiosk has no mouse to speak of, and cage's
    // virtual pointer leaves the X server's pointer showing (docs/desktops.md). The tests say
    // how input went, in one line.
    std::unique_ptr<Input> keys;
    if (!wlrInputMissing()) {
        auto keyboard = std::make_unique<WlrootsInput>(session.runtimeDirectory(), displays.wayland,
                                                       HEADLESS_WIDTH, HEADLESS_HEIGHT);
        if (keyboard->settleKeyboard()) {
            keys = std::move(keyboard);
        }
    }
    about.inputNote = about.version + (keys ? ": keys go through its virtual keyboard, the "
                                              "pointer through XTest into its Xwayland"
                                            : " has no virtual-keyboard protocol: keys and "
                                              "pointer go through XTest into its Xwayland");
    if (!keys) {
        keys = std::make_unique<XTestInput>(about.display);
    }
    auto input =
        std::make_unique<SplitInput>(std::move(keys), std::make_unique<XTestInput>(about.display));
    auto output = std::make_unique<GrimReader>(client);
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input),
                                     std::move(output));
}

} // namespace harness
