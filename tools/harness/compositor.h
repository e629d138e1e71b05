// Starting a desktop's manager or compositor, private to the harness: waiting for it to be up
// (with its log's tail when it is not), the displays it names, and wlroots' headless outputs.
#pragma once

#include "desktops.h"
#include "process.h"
#include "session.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace harness {

// Waits for a desktop's process to be ready; throws with the end of its log (`log`, where it
// writes one of its own, and its stderr) when it ends first or takes longer than `patience`.
template <typename Ready>
void waitUntil(Ready ready, Process& process, const std::string& what,
               std::chrono::milliseconds patience = std::chrono::seconds(30),
               const std::string& log = "") {
    bool isReady = false;
    pollUntil(patience, std::chrono::milliseconds(50), [&] {
        isReady = ready();
        return isReady || !process.running();
    });
    if (!isReady) {
        const std::string own = log.empty() ? "" : lastLines(readFile(log), 20) + "\n";
        throw std::runtime_error(what + " did not come up (" +
                                 (process.running() ? "still starting" : "it ended") + "): " + own +
                                 process.errorTail());
    }
}

// Waits until the manager on `display` is up and takes a new window in hand.
void waitUntilManaging(const std::string& display, Process& manager, const std::string& what);

// The display named after `marker` in `text` (up to a blank, a comma or the line's end).
std::optional<std::string> displayAfter(const std::string& text, const std::string& marker);

// Waits for "<marker>:N" in `text()` and returns :N; `log` as for waitUntil.
template <typename Text>
std::string waitForDisplay(Text text, const std::string& marker, Process& process,
                           const std::string& what, const std::string& log = "") {
    std::string display;
    waitUntil(
        [&] {
            display = displayAfter(text(), marker).value_or("");
            return !display.empty();
        },
        process, what, std::chrono::seconds(30), log);
    return display;
}

// "no <program> here<why>" for the first of `programs` not on $PATH; nothing when all are.
std::optional<std::string> missingProgram(const std::vector<std::string>& programs,
                                          const std::string& why = "");

// A wlroots compositor's environment for `outputs` headless outputs (HEADLESS_WIDTH x
// HEADLESS_HEIGHT each, side by side), drawn in software, with no input devices of its own.
Environment wlrootsHeadless(int outputs);

// The folder of X servers' sockets, where every user may make one, as a booted system's tmpfiles
// make it: a fresh root has none, and an Xwayland that cannot bind its socket there ends its
// compositor (Weston 14, mutter 48).
void makeXSocketFolder();

// Scales a wlroots compositor's `outputs` headless outputs by `scale`, as its users' display
// settings do (wlr-randr, through the output-management protocol), and waits until its
// Xwayland on `display` shows the smaller screen; nothing where `scale` is 1. Throws
// DesktopUnavailable where the compositor (`version`) has no output management, and
// std::runtime_error, with wlr-randr's words, where it will not.
void scaleWlrootsOutputs(const Environment& client, const std::string& display,
                         const std::string& version, int outputs, double scale);

// A shell command for a compositor to run as it starts, which writes "display :N wayland NAME"
// (the X display and the Wayland socket it gives its clients) into `file`, a path with no
// blanks or quotes (a temporary folder's), so that it can stand inside single quotes.
std::string reportDisplays(const std::string& file);

// The displays that reportDisplays(file)'s command wrote, waited for as waitForDisplay waits;
// the Wayland socket is empty where the compositor gave none.
struct ReportedDisplays {
    std::string x;
    std::string wayland;
};
ReportedDisplays waitForReportedDisplays(const std::string& file, Process& compositor,
                                         const std::string& what);

// GNOME Shell's side of a desk, on Wayland and on X11 alike. The session's home made a returning
// user's: a shell without a display manager has no lock screen and says so in a banner across
// the top once for each home (GNOME's users log in through one); and the shell's hot corner,
// the top-left corner where the harness homes the pointer, off, as it would toggle the
// overview.
void prepareGnomeShellHome(const UserSession& session);
// Waits until GNOME Shell (`shell`, on the session bus at `busAddress`) has started, then, but
// where the caller keeps it (`inOverview`), closes the overview it starts in with Escape
// through `input`, as a user does.
void finishGnomeShellStart(Process& shell, const std::string& busAddress, Input& input,
                           bool inOverview);

// A Wayland compositor with its Xwayland, in a login of its own. The compositor leads a
// process group, which holds its Xwayland, and is asked to end before the session's bus and
// folders go. A kind's own parts are members of a type made from this one.
struct CompositorParts : Desktop::Parts {
    // Its Xwayland's socket goes into the folder of X servers' sockets (makeXSocketFolder).
    explicit CompositorParts(const IdleSession& idle) : session(idle) { makeXSocketFolder(); }
    // Starts the compositor.
    Process& start(const std::string& program, const std::vector<std::string>& arguments,
                   const Environment& environment);

    UserSession session;
    std::unique_ptr<Process> compositor;
};

// A wlroots compositor (labwc, cage) started as each of them starts: in a login of its own, on
// headless outputs, the displays it reports as it starts read, and its outputs scaled as
// `options` ask. `command` gives its program and arguments, once the login's folders are made,
// from the shell command that it must run as it starts; `version` is the command that prints
// what it is.
struct WlrootsStart {
    std::unique_ptr<CompositorParts> parts;
    ReportedDisplays displays;
    // What its Wayland clients (wlr-randr, grim) need.
    Environment client;
    Desktop::About about;
};
using WlrootsCommand =
    std::function<std::vector<std::string>(const UserSession& session, const std::string& startup)>;
WlrootsStart startWlroots(const DesktopOptions& options, const std::string& what,
                          const std::vector<std::string>& version, const WlrootsCommand& command);

} // namespace harness
