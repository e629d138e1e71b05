// A login of the harness's own, private to it: its folders and session bus, as a compositor and
// the idle services start with them, and GNOME's idle services on that bus.
#pragma once

#include "bus.h"
#include "idle.h"
#include "process.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// A login's private folders (a runtime folder, a home with the session's settings) and its
// session bus. The bus ends before the folders go.
class UserSession {
  public:
    explicit UserSession(const IdleSession& idle);
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    const std::string& runtimeDirectory() const { return runtime_; }
    const std::string& folder() const { return folder_.path(); }
    const std::string& busAddress() const { return bus_->address(); }
    // The environment that the compositor and the session's services start with.
    Environment environment() const;
    // Adds `keyfile` (GLib keyfile groups) to the settings every process of the session reads,
    // beside those already there; before the processes that read them start.
    void addSettings(const std::string& keyfile) const;
    // Writes a file into the home, at `path` from it, with the folders on the way.
    void addHomeFile(const std::string& path, const std::string& contents) const;

  private:
    TemporaryFolder folder_;
    std::string runtime_;
    std::unique_ptr<Bus> bus_;
};

// One of GNOME's idle services: gnome-session, and gnome-settings-daemon's screen-saver proxy,
// which passes org.freedesktop.ScreenSaver's requests on to it.
enum class GnomeIdleService { SessionManager, ScreenSaverProxy };

// GNOME's idle services on `session`'s bus for a display server on `display`: the session
// manager and, unless `idle` leaves it out, the screen-saver proxy; started and waited for, and
// asked to end when this goes. As a login (`login`), the session manager starts the autostart
// entries of the session's home too, with the programs of the folder `login` names (a
// package's layout) before the system's; otherwise it starts none.
class GnomeIdleServices {
  public:
    GnomeIdleServices(const UserSession& session, const std::string& display,
                      const IdleSession& idle,
                      const std::optional<std::string>& login = std::nullopt);
    GnomeIdleServices(const GnomeIdleServices&) = delete;
    GnomeIdleServices& operator=(const GnomeIdleServices&) = delete;

    // Ends one of them as a crash would, then starts it again and waits for its name on the
    // bus: a service that crashed and came back.
    void restart(GnomeIdleService which);

  private:
    void start(GnomeIdleService which);
    void waitForNames(const std::vector<GnomeIdleService>& which) const;

    std::unique_ptr<Bus> systemBus_;
    std::string busAddress_;
    Environment environment_;
    std::vector<std::string> sessionManager_;
    std::unique_ptr<Process> services_[2];
};

// Why GNOME's idle services cannot run here, in one line: this machine's gnome-session runs only
// under systemd, which a test session cannot start. Nothing where they can.
std::optional<std::string> gnomeIdleUnavailable();

// Waits until every one of `names` has an owner on the bus at `address`; throws with the ends
// of `logs` when one does not come.
void waitForOwners(const std::string& address, const std::vector<std::string>& names,
                   const std::vector<const Process*>& logs);

} // namespace harness
