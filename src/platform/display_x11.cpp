// Display errors end the program with one clear line and status 1, never a crash on the way out.
#include "platform.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] int connectionLost(Display* display) {
    std::fprintf(stderr, "tessavin: lost the connection to X display '%s'\n",
                 DisplayString(display));
    // Not exit(): the GL and X libraries' exit-time clean-up would use the dead connection.
    std::_Exit(1);
}

// The X library's own handler prints five lines and exits; the program's says the same in one.
[[noreturn]] int protocolError(Display* display, XErrorEvent* error) {
    char what[256] = "";
    XGetErrorText(display, error->error_code, what, sizeof what);
    // Core requests have names in the X library's database; an extension's show as numbers.
    const std::string code = std::to_string(error->request_code);
    const std::string number = "request " + code + "." + std::to_string(error->minor_code);
    char request[256] = "";
    XGetErrorDatabaseText(display, "XRequest", code.c_str(), number.c_str(), request,
                          sizeof request);
    std::fprintf(stderr, "tessavin: X display '%s' refused a request: %s in %s\n",
                 DisplayString(display), what, request);
    // As above: clean-up would send more requests on a connection that is in an unknown state.
    std::_Exit(1);
}

} // namespace

void watchDisplayConnection() {
    XSetIOErrorHandler(connectionLost);
    XSetErrorHandler(protocolError);
}
