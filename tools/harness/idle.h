// The idle services a test session starts, for the tests of what keeps the screen on: a header
// of its own, which the login layer (session.h) and the desktops' API (desktops.h) both take.
#pragma once

#include <chrono>

namespace harness {

// What a session does when nobody touches it, for the tests of what keeps the screen on.
struct IdleSession {
    // GNOME's session manager and its screen-saver proxy beside mutter (X11 or Wayland); KDE's
    // screen locker inside kwin_wayland. Each acts after this long without input (KDE's in
    // whole minutes); zero starts none of them.
    std::chrono::seconds after{0};
    // GNOME's session without its screen-saver proxy, as a session that runs no
    // gnome-settings-daemon has it: only org.gnome.SessionManager answers.
    bool withoutScreenSaverProxy = false;
};

} // namespace harness
