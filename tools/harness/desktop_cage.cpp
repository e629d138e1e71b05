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
    const bool asRoot = geteuid() == 0;
    WlrootsStart cage = startWlroots(
        options, "cage", {"cage", "-v"},
        [&](const UserSession& session, const std::string& startup) {
            // The login's folders are the kiosk user's.
            if (asRoot) {
                runCommand({"chown", "-R", std::string(USER) + ":" + GROUP, session.folder()});
            }
            // cage shows its one program full screen and ends with it; this one stands in for
            // the program until the tests start theirs, once it has let root's clients in.
            std::string program = startup + " && exec sleep 86400";
            std::vector<std::string> command = {"setpriv", "--pdeathsig", "SIGKILL", "--",
                                                "cage",    "--",          "sh",      "-c"};
            if (asRoot) {
                program = "xhost +si:localuser:" + testsUser() + " >/dev/null && " + program;
                command.insert(command.begin() + 1,
                               {"--reuid=" + std::string(USER), "--regid=" + std::string(GROUP),
                                "--clear-groups"});
            }
            command.push_back(program);
            return command;
        });
    Desktop::About& about = cage.about;
    const std::string& runtime = cage.parts->session.runtimeDirectory();
    // The pointer goes through XTest everywhere: a kiosk has no mouse to speak of, and cage's
    // virtual pointer leaves the X server's pointer showing (docs/desktops.md). The tests say
    // how input went, in one line.
    std::unique_ptr<Input> keys;
    if (!wlrInputMissing()) {
        auto keyboard = std::make_unique<WlrootsInput>(runtime, cage.displays.wayland,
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
    auto output = std::make_unique<GrimReader>(cage.client);
    return std::make_unique<Desktop>(kind, std::move(about), std::move(cage.parts),
                                     std::move(input), std::move(output));
}

} // namespace harness
