// The desktops the program is proven on, one type for each kind: an X server with a window
// manager (or none), and the Wayland compositors (Weston, GNOME's mutter, KDE's kwin, labwc,
// the cage kiosk) that serve X programs through their Xwayland; what each kind offers, checked
// before one starts; their idle services; input as a user's devices give it.
#pragma once

#include "bus.h"
#include "idle.h"
#include "output.h"
#include "process.h"
#include "x_servers.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// wlroots' headless outputs, the one size of the kinds that cannot choose theirs.
constexpr int HEADLESS_WIDTH = 1280;
constexpr int HEADLESS_HEIGHT = 720;

// What a desktop is made with. Each kind says which of these it takes; asking a kind for what
// it does not offer is an error before anything starts.
struct DesktopOptions {
    // Of each output; HEADLESS_WIDTH x HEADLESS_HEIGHT on the kinds that cannot choose it.
    int width = 1024;
    int height = 768;
    // Only where the desktop has an X server of its own to make (the X managers on Xvfb).
    int depth = 24;
    // Outputs of width x height each, side by side; several only on compositors that make
    // their own outputs. An X desk of several monitors is a DummyXorg (startDesktopOn).
    int monitors = 1;
    IdleSession idle;
    // The outputs' scale, as a user sets it in the display settings (1.25 for 125 %); other
    // than 1 only on the kinds that offer it.
    double scale = 1;
    // At a scale, X programs draw at the outputs' own pixels and "apply scaling themselves"
    // (KDE's choice for them), where the compositor would otherwise stretch what they drew at
    // the smaller size; only on the kinds that offer it.
    bool programsScaleThemselves = false;
    // Commands that the desktop runs itself as it starts, as a user's autostart file has them
    // (labwc's autostart); only where the kind takes one.
    std::string autostart;
    // GNOME Shell's own: left in the overview it starts in (a user's first sight after login),
    // where the desk otherwise closes it as a user does; its animations on, as with a GPU,
    // where it turns them off for software rendering; and a folder laid out as a package
    // installs programs (bin, share/applications), which its launcher lists and runs.
    bool inOverview = false;
    bool animations = false;
    std::string installed;
    // A login of GNOME's, once the shell is up: gnome-session starts the autostart entries of
    // the session's home itself, with the programs in `installed` (the system's own autostart
    // entries are left out: the tests start the services they want themselves).
    bool login = false;
    // Files laid into the session's home before anything starts, as a doc's steps lay them:
    // each a path from the home, and what it holds.
    std::vector<std::pair<std::string, std::string>> home;
};

class Desktop;
struct DesktopKind;

// Starts a desktop of `kind` with `options`; the server, when the kind runs on one of the
// caller's choosing (an X manager on a DummyXorg's monitors), is `server`.
using DesktopFactory = std::unique_ptr<Desktop>(const DesktopKind& kind,
                                                const DesktopOptions& options,
                                                std::unique_ptr<XServer> server);

// A kind of desktop and what it offers: one row of the table in desktops.cpp.
struct DesktopKind {
    // As the tests name it: "Openbox", "GnomeWayland".
    const char* name;
    // What it offers beyond one output of a size of the caller's choosing.
    struct Offers {
        // A depth other than 24, on a server of its own.
        bool depth = false;
        // Several outputs of its own.
        bool monitors = false;
        // A server of the caller's choosing (startDesktopOn).
        bool server = false;
        // GNOME's or KDE's idle services (IdleSession).
        bool idle = false;
        // An autostart file of the caller's (DesktopOptions::autostart).
        bool autostart = false;
        // GNOME Shell's overview, animations and launcher (DesktopOptions::inOverview, ...).
        bool shell = false;
        // Outputs scaled as its display settings scale them (DesktopOptions::scale), and the
        // choice to let X programs scale themselves (programsScaleThemselves).
        bool scale = false;
        bool programsScaleThemselves = false;
        // Several outputs of its own at a scale, every one of them scaled.
        bool scaledMonitors = false;
    } offers;
    // Its outputs are wlroots' headless HEADLESS_WIDTH x HEADLESS_HEIGHT, whatever the caller
    // asks; every other kind makes them of the caller's size.
    bool headlessSizeOnly = false;
    // How X programs see it: a manager that marks full-screen windows in _NET_WM_STATE; one
    // that lists _NET_CLOSE_WINDOW; a rootless Xwayland, which keeps no screen image to read.
    bool marksFullScreen = false;
    bool closesWindows = false;
    bool rootless = false;
    DesktopFactory* start = nullptr;
    // Why it cannot run on this machine, in one line; nothing where it can. Null: it always can.
    std::optional<std::string> (*unavailable)() = nullptr;
    // The same for its idle services (IdleSession), where it offers them.
    std::optional<std::string> (*idleUnavailable)() = nullptr;
};

// What a desktop factory throws where the desk, once up, cannot do what the options ask
// ("cage 0.1.4 offers no output management, ..."): for a test to report as a skip.
struct DesktopUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every kind there is, in the table's order; and one by name, which must be there.
const std::vector<DesktopKind>& desktopKinds();
const DesktopKind& desktopKind(const std::string& name);

// Why `kind` cannot run on this machine as `options` ask, in one line ("mutter 50.5 has no X11
// session"), for a test to report as a skip; nothing where it can.
std::optional<std::string> unavailable(const DesktopKind& kind, const DesktopOptions& options = {});

// Whether GNOME Shell's overview is showing, as the shell's own D-Bus interface says on the
// session bus `shell` talks to; nothing while no shell answers there.
std::optional<bool> gnomeOverviewActive(BusClient& shell);

// Keys and pointer into a desktop (input.h).
class Input;

// A desktop of its own. Everything it started ends when this goes: first its input, then its
// parts, each kind's in the reverse of the order its members are declared in.
class Desktop {
  public:
    // What the tests read of a desktop.
    struct About {
        // The X display that programs on this desktop connect to.
        std::string display;
        // The compositor's or manager's version, as it reports it ("weston 14.0.2"); empty for
        // the X managers other than mutter.
        std::string version;
        // The session bus of the desktop's own, where it has one (the Wayland sessions, and any
        // desktop with idle services); empty elsewhere.
        std::string busAddress;
        // How keys and pointer reach the program, in one line, where it is not the way the
        // kind's users give them ("cage 0.1.4 has no virtual-keyboard protocol: ..."); empty
        // elsewhere.
        std::string inputNote;
        // Why the compositor's own picture cannot be read, in one line, where it cannot; empty
        // elsewhere.
        std::string outputNote;
        // Each output's own pixels, at any scale, on the compositors; 0 on the X desks.
        int outputWidth = 0;
        int outputHeight = 0;
    };
    // What a kind started, as the members of a type of its own.
    struct Parts {
        virtual ~Parts() = default;
        // The manager or compositor, among the members, for its log; and whether it is an X
        // window manager, which killManager may end.
        Process* manager = nullptr;
        bool xManager = false;
    };

    // `output` where the compositor's own picture can be read.
    Desktop(const DesktopKind& kind, About about, std::unique_ptr<Parts> parts,
            std::unique_ptr<Input> input, std::unique_ptr<OutputReader> output = nullptr);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The X display that programs on this desktop connect to.
    const std::string& display() const { return about_.display; }
    const std::string& version() const { return about_.version; }
    const std::string& inputNote() const { return about_.inputNote; }
    const std::string& outputNote() const { return about_.outputNote; }
    int outputWidth() const { return about_.outputWidth; }
    int outputHeight() const { return about_.outputHeight; }
    const std::string& busAddress() const { return about_.busAddress; }
    // What the manager or compositor has written to its standard error so far.
    std::string managerLog() const;

    // Presses and releases a key (an X keysym) the way a user's keyboard reaches the program:
    // through XTest on an X server, where a keyboard's events arise; into the compositor on the
    // Wayland sessions that take input so (mutter's remote desktop, kwin's fake input, wlroots'
    // virtual keyboard), which passes it on through its Xwayland to the focused window.
    void pressKey(unsigned long keysym);
    // Moves the pointer to x, y of the whole screen, in the same way.
    void movePointer(int x, int y);
    // Whether the compositor's own picture can be read here, and that picture: everything its
    // outputs show, in their own pixels, as its users' screenshot tools read it (output.h).
    bool readsOutput() const { return output_ != nullptr; }
    xprobe::Capture readOutput();
    // Ends the window manager as a crash would, leaving behind whatever it had set on the
    // server; only for the X managers.
    void killManager();

  private:
    const DesktopKind& kind_;
    About about_;
    std::unique_ptr<Parts> parts_;
    // Before the parts they talk to.
    std::unique_ptr<Input> input_;
    std::unique_ptr<OutputReader> output_;
};

// A desktop of the named kind (desktopKinds()), made as `options` ask.
std::unique_ptr<Desktop> startDesktop(const std::string& kind, DesktopOptions options = {});

// An X manager on a server of the caller's choosing (a DummyXorg's monitors, say).
std::unique_ptr<Desktop> startDesktopOn(const std::string& kind, std::unique_ptr<XServer> server);

} // namespace harness
