// GNOME's mutter as a Wayland session, headless, with its Xwayland and (for the idle tests)
// GNOME's idle services; keys and pointer go into mutter through its remote desktop, as a
// device's would.
#include "compositor.h"
#include "desktops.h"
#include "input.h"

#include <X11/keysym.h>

#include <filesystem>
#include <stdexcept>

namespace harness {

namespace {

constexpr const char* MUTTER_REMOTE = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* MUTTER_REMOTE_SESSION = "org.gnome.Mutter.RemoteDesktop.Session";

// The session's services go before the compositor they talk to.
struct MutterParts : CompositorParts {
    using CompositorParts::CompositorParts;
    std::unique_ptr<ScopedVariable> authority;
    std::unique_ptr<GnomeIdleServices> idle;
};

// Through mutter's remote desktop on the session's bus, opened as the desktop starts: mutter
// makes the session's virtual keyboard and pointer when it starts, and events sent before they
// are there are lost.
class MutterRemoteInput : public Input {
  public:
    explicit MutterRemoteInput(const std::string& busAddress) : remote_(busAddress) {
        const auto created = remote_.call(MUTTER_REMOTE, "/org/gnome/Mutter/RemoteDesktop",
                                          MUTTER_REMOTE, "CreateSession");
        if (!created || created->texts.empty() ||
            !remote_.call(MUTTER_REMOTE, created->texts.front(), MUTTER_REMOTE_SESSION, "Start")) {
            throw std::runtime_error("mutter opened no remote-desktop session: " +
                                     remote_.lastError());
        }
        session_ = created->texts.front();
        // mutter drops the first key of a keyboard that its remote desktop has just made
        // (docs/desktops.md); a keyboard a user has plugged in has long since typed its first
        // one. A lone Shift, before any window can have the focus, takes that place.
        type(XK_Shift_L);
        // Its pointer moves only by steps from where it is; against the top-left corner it
        // stops at 0,0, from where movePointer counts.
        remote_.call(MUTTER_REMOTE, session_, MUTTER_REMOTE_SESSION, "NotifyPointerMotionRelative",
                     {Argument::real64(-100000.0), Argument::real64(-100000.0)});
    }

    void pressKey(unsigned long keysym) override {
        if (const auto error = type(keysym)) {
            throw std::runtime_error("mutter took no key from its remote desktop: " + *error);
        }
    }

    // Without a screen cast there is no absolute motion; the pointer moves from where it was,
    // and stops at the screen's edges.
    void movePointer(int x, int y) override {
        if (!remote_.call(MUTTER_REMOTE, session_, MUTTER_REMOTE_SESSION,
                          "NotifyPointerMotionRelative",
                          {Argument::real64(x - pointerX_), Argument::real64(y - pointerY_)})) {
            throw std::runtime_error("mutter took no pointer motion from its remote desktop: " +
                                     remote_.lastError());
        }
        pointerX_ = x;
        pointerY_ = y;
    }

  private:
    // Presses and releases a key; the bus's error when mutter did not take it.
    std::optional<std::string> type(unsigned long keysym) {
        for (const bool pressed : {true, false}) {
            if (!remote_.call(MUTTER_REMOTE, session_, MUTTER_REMOTE_SESSION,
                              "NotifyKeyboardKeysym",
                              {Argument::uint32(static_cast<std::uint32_t>(keysym)),
                               Argument::boolean(pressed)})) {
                return remote_.lastError();
            }
        }
        return std::nullopt;
    }

    BusClient remote_;
    std::string session_;
    int pointerX_ = 0;
    int pointerY_ = 0;
};

} // namespace

std::unique_ptr<Desktop> startMutterWayland(const DesktopKind& kind, const DesktopOptions& options,
                                            std::unique_ptr<XServer>) {
    auto parts = std::make_unique<MutterParts>(options.idle);
    const UserSession& session = parts->session;
    std::vector<std::string> arguments = {"--wayland", "--headless"};
    for (int monitor = 0; monitor < options.monitors; ++monitor) {
        arguments.insert(arguments.end(),
                         {"--virtual-monitor",
                          std::to_string(options.width) + "x" + std::to_string(options.height)});
    }
    // GNOME's session runs it on the session's own bus; its group holds its Xwayland.
    Process& mutter = parts->start("mutter", arguments, session.environment());
    Desktop::About about{.display = waitForDisplay([&] { return mutter.standardError(); },
                                                   "Using public X11 display ", mutter, "mutter"),
                         .version = firstLineOf({"mutter", "--version"}),
                         .busAddress = session.busAddress()};
    about.outputNote = "mutter's own picture (its ScreenCast over PipeWire) is not read yet";
    // Its Xwayland admits only clients with the cookie that the session exports as XAUTHORITY;
    // this process's own connections and the programs it starts take it the same way.
    std::string authority;
    for (const auto& entry : std::filesystem::directory_iterator(session.runtimeDirectory())) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) {
            authority = entry.path().string();
        }
    }
    if (authority.empty()) {
        throw std::runtime_error("mutter wrote no Xwayland authority file: " + mutter.errorTail());
    }
    parts->authority = std::make_unique<ScopedVariable>("XAUTHORITY", authority);
    waitUntilManaging(about.display, mutter, "mutter's X window manager");
    if (options.idle.after.count() > 0) {
        parts->idle = std::make_unique<GnomeIdleServices>(session, about.display, options.idle);
    }
    auto input = std::make_unique<MutterRemoteInput>(about.busAddress);
    return std::make_unique<Desktop>(kind, std::move(about), std::move(parts), std::move(input));
}

} // namespace harness
