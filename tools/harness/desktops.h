// The desktops the program is proven on, each of its own: X window managers on a server of
// their own, and the Wayland sessions (Weston, GNOME's mutter, KDE's kwin) that serve X programs
// through their Xwayland; their idle services; input as a user's devices give it.
#pragma once

#include "bus.h"
#include "process.h"
#include "x_servers.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace session {

// The X window managers, and the Wayland compositors as their sessions run them.
enum class Manager { None, Openbox, I3, Mutter, Weston, MutterWayland, KwinWayland };

// What a session does when nobody touches it, for the tests of what keeps the screen on.
struct IdleSession {
    // With mutter (X11 or Wayland), GNOME's session manager and its screen-saver proxy; with
    // kwin_wayland, KDE's screen locker inside it. Each acts after this long without input
    // (KDE's in whole minutes); zero starts none of them.
    std::chrono::seconds after{0};
    // GNOME's session without its screen-saver proxy, as a session that runs no
    // gnome-settings-daemon has it: only org.gnome.SessionManager answers.
    bool withoutScreenSaverProxy = false;
};

// How this machine's GNOME session manager runs without systemd, as the idle tests run it: its
// command and first arguments, or nothing where it cannot. GNOME 43's starts its components
// itself (--builtin); 48's is the service that systemd would start (--systemd-service); from
// 49 on that service is a program of its own, gnome-session-service.
std::optional<std::vector<std::string>> gnomeSessionManager();

// Why `manager` cannot run on this machine, in one line ("mutter 50.5 has no X11 session"),
// for a test to report as a skip; nothing where it can.
std::optional<std::string> unavailable(Manager manager);

// A desktop of its own: an X server with a window manager (or none), or a Wayland compositor
// with its Xwayland. Everything it started ends when this goes.
class Desktop {
  public:
    // On the Wayland sessions, `monitors` outputs of width x height each, side by side.
    Desktop(Manager manager, int width, int height, int depth = 24, IdleSession idle = {},
            int monitors = 1);
    // The manager on a server of the caller's choosing (a dummy Xorg's monitors, say).
    Desktop(Manager manager, std::unique_ptr<VirtualDisplay> server);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The X display that programs on this desktop connect to.
    const std::string& name() const { return name_; }
    // Ends the manager as a crash would, leaving behind whatever it had set on the server.
    void killManager();

    // The compositor's version, as it reports it ("weston 14.0.2"); empty for X managers
    // other than mutter.
    const std::string& version() const { return version_; }
    // What the manager or compositor has written to its standard error so far.
    std::string managerLog() const;
    // Presses and releases a key (an X keysym) the way a user's keyboard reaches the program:
    // into the compositor on the Wayland sessions (mutter's remote desktop, kwin's fake input),
    // which passes it on through its Xwayland to the focused window; through XTest on an X
    // server, where a keyboard's events arise.
    void pressKey(unsigned long keysym);
    // Moves the pointer to x, y of the whole screen, in the same way.
    void movePointer(int x, int y);

    // The session bus of the desktop's own, where it has one (the Wayland sessions, and any
    // desktop with idle services); empty elsewhere.
    std::string busAddress() const;

  private:
    void startWeston(int width, int height);
    void startMutterWayland(int width, int height, int monitors);
    void startKwinWayland(int width, int height, int monitors);
    void startManager(Manager manager);
    // A session's own folders (runtime, home) and bus, made on first use; the environment
    // that the compositor and the session's services start with.
    Environment sessionEnvironment();
    // GNOME's session manager and screen-saver proxy, or waits for KDE's locker, as `idle_`
    // asks.
    void startIdleServices(Manager manager);
    // Waits for "<marker>:N" in `text()` and takes :N as the display.
    template <typename Text>
    void waitForDisplay(Text text, const std::string& marker, const std::string& what);
    // Waits until the manager is up and takes a new window in hand.
    void waitUntilManaging(const std::string& what);
    // mutter's remote-desktop session, opened on first use; it lasts as long as the client.
    std::string remoteDesktop();
    // Whether input goes into the compositor's own input path (mutter's and kwin's Wayland
    // sessions); elsewhere it arises in the X server, through XTest.
    bool typesThroughCompositor() const;
    // Input into mutter's or kwin's own input path.
    void pressWaylandKey(unsigned long keysym);
    void moveWaylandPointer(int x, int y);
    Manager kind_ = Manager::None;
    std::unique_ptr<VirtualDisplay> xvfb_;
    std::unique_ptr<BusClient> remote_;
    std::string remoteSession_;
    int pointerX_ = 0;
    int pointerY_ = 0;
    IdleSession idle_;
    std::string sessionFolder_;
    std::unique_ptr<Bus> bus_;
    std::unique_ptr<Bus> systemBus_;
    std::unique_ptr<Process> manager_;
    std::vector<std::unique_ptr<Process>> services_;
    std::string runtimeDirectory_;
    std::string name_;
    std::string version_;
    // mutter's Xwayland authority, in this process's environment while the desktop lives.
    std::unique_ptr<ScopedVariable> authority_;
};

} // namespace session
