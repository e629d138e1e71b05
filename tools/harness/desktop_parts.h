// What the desktop kinds share, private to the harness: a login's folders and bus, waiting for
// a manager or compositor to be up (with its log's tail when it is not), the display it names,
// and GNOME's idle services.
#pragma once

#include "bus.h"
#include "desktops.h"
#include "process.h"

#include <chrono>
#include <cstdint>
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

// A login's private folders (a runtime folder, a home with the session's settings) and its
// session bus, as the compositors and the idle services start with them.
class UserSession {
  public:
    explicit UserSession(const IdleSession& idle);
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    const std::string& runtimeDirectory() const { return runtime_; }
    const std::string& folder() const { return folder_; }
    const std::string& busAddress() const { return bus_->address(); }
    // The environment that the compositor and the session's services start with.
    Environment environment() const;

  private:
    std::string folder_;
    std::string runtime_;
    std::unique_ptr<Bus> bus_;
};

// GNOME's idle services on `session`'s bus for a mutter on `display`: the session manager and,
// unless `idle` leaves it out, the screen-saver proxy; started and waited for.
class GnomeIdleServices {
  public:
    GnomeIdleServices(const UserSession& session, const std::string& display,
                      const IdleSession& idle);
    ~GnomeIdleServices();
    GnomeIdleServices(const GnomeIdleServices&) = delete;
    GnomeIdleServices& operator=(const GnomeIdleServices&) = delete;

  private:
    std::unique_ptr<Bus> systemBus_;
    std::vector<std::unique_ptr<Process>> services_;
};

// A Wayland compositor with its Xwayland, in a login of its own; the compositor leads a process
// group, which holds its Xwayland, and ends before the session's bus and folders go.
class CompositorDesktop : public Desktop {
  protected:
    CompositorDesktop(const DesktopKind& kind, const IdleSession& idle)
        : Desktop(kind), session_(std::make_unique<UserSession>(idle)) {
        busAddress_ = session_->busAddress();
    }
    ~CompositorDesktop() override {
        if (manager_) {
            manager_->terminate();
        }
        manager_.reset();
        session_.reset();
    }

    std::unique_ptr<UserSession> session_;
};

// "no <program> here<why>" for the first of `programs` not on $PATH; nothing when all are.
std::optional<std::string> missingProgram(const std::vector<std::string>& programs,
                                          const std::string& why = "");

// A wlroots compositor's environment for `outputs` headless outputs (HEADLESS_WIDTH x
// HEADLESS_HEIGHT each, side by side), drawn in software, with no input devices of its own.
Environment wlrootsHeadless(int outputs);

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

// The Linux input key code of a key the tests press (Escape, q, the space bar, Shift), for the
// compositors' own input paths.
std::uint32_t linuxKeyCode(unsigned long keysym);

// Keys and pointer into a wlroots compositor through its virtual-keyboard and virtual-pointer
// protocols (tools/wlr_input), as a device's would arrive, for its Wayland socket `socket`
// and a layout of width x height.
class WlrootsInput {
  public:
    WlrootsInput(std::string runtimeDirectory, std::string socket, int width, int height)
        : runtime_(std::move(runtimeDirectory)), socket_(std::move(socket)), width_(width),
          height_(height) {}
    // Types a lone Shift, before any program is up; false where the compositor has no
    // virtual-keyboard protocol, and throws, saying how wlr_input ended, on any other failure.
    // The first key of the first virtual keyboard does not reach the X window (seen with labwc
    // 0.8.3); a keyboard that a user has plugged in typed its first key long ago.
    bool settleKeyboard() const;
    void pressKey(unsigned long keysym) const;
    void movePointer(int x, int y) const;

  private:
    // Runs wlr_input: nothing when it did as asked; else how it ended, with what it said.
    // `lacksProtocol`, where given, tells whether the compositor lacks the protocol.
    std::optional<std::string> run(const std::vector<std::string>& arguments,
                                   bool* lacksProtocol = nullptr) const;
    std::string runtime_;
    std::string socket_;
    int width_;
    int height_;
};

// Why tools/wlr_input is not here, in one line; nothing where it is.
std::optional<std::string> wlrInputMissing();

// Waits until every one of `names` has an owner on the bus at `address`; throws with the ends
// of `logs` when one does not come.
void waitForOwners(const std::string& address, const std::vector<std::string>& names,
                   const std::vector<const Process*>& logs);

} // namespace harness
