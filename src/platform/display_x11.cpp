// Losing the X server: one clear message and status 1, never a crash on the way out.
#include "platform.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] int connectionLost(Display* display) {
    std::fprintf(stderr, "tessavin: lost the connection to X display '%s'\n",
                 DisplayString(display));
    // Not exit(): the GL and X libraries' exit-time clean-up would use the dead connection.
    std::_Exit(1);
}

} // namespace

void watchDisplayConnection() {
    XSetIOErrorHandler(connectionLost);
}
