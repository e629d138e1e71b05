// The program's place on an X desktop: a dead manager's leftovers, who places the window, the
// screen saver held off, and the screen's size followed where no manager does that.
#include "platform.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <vector>

namespace {

// A connection of the program's own, open for the whole run: the saver's suspension lasts as
// long as the connection that asked for it, and screen changes arrive on it.
Display* desktop = nullptr;
bool managerAnswers = false;
Window programWindow = 0;
int screenChangeEvent = -1;

bool errorTrapped = false;
XErrorHandler outsideTrap = nullptr;

// Xlib's handler is for the whole process: an error on another connection (the toolkit's) is
// not this trap's, and goes on to the handler that was there before, the program's own.
int trapError(Display* display, XErrorEvent* error) {
    if (display != desktop) {
        return outsideTrap != nullptr ? outsideTrap(display, error) : 0;
    }
    errorTrapped = true;
    return 0;
}

// Runs `request` with protocol errors on this connection caught instead of fatal; true when
// none came.
template <typename Request> bool withoutError(Request request) {
    XSync(desktop, False);
    errorTrapped = false;
    outsideTrap = XSetErrorHandler(trapError);
    request();
    XSync(desktop, False);
    XSetErrorHandler(outsideTrap);
    outsideTrap = nullptr;
    return !errorTrapped;
}

Atom atom(const char* name) {
    return XInternAtom(desktop, name, False);
}

// A 32-bit list property (windows, atoms); empty when it is missing or the window is gone.
// The tests' probe reads properties alike; the program keeps its own, linking nothing of theirs.
std::vector<unsigned long> listProperty(Window window, const char* name, Atom type) {
    std::vector<unsigned long> values;
    withoutError([&] {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(desktop, window, atom(name), 0, 1024, False, type, &actualType,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && actualType == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
    });
    return values;
}

Window namedWindow(Window window) {
    const auto named = listProperty(window, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return named.size() == 1 ? named.front() : 0;
}

bool windowExists(Window window) {
    XWindowAttributes attributes;
    return withoutError([&] { XGetWindowAttributes(desktop, window, &attributes); });
}

// A manager that crashed leaves the root naming its destroyed check window, and the toolkit
// would fail reading that window's properties. EWMH has the check window live as long as a
// compliant manager runs, so a name that leads nowhere means no manager runs. The server is
// grabbed so that no manager can start between the look and the clearing.
void clearStaleManagerCheck() {
    const Window root = DefaultRootWindow(desktop);
    XGrabServer(desktop);
    const Window named = namedWindow(root);
    if (named != 0 && !windowExists(named)) {
        XDeleteProperty(desktop, root, atom("_NET_SUPPORTING_WM_CHECK"));
    }
    XUngrabServer(desktop);
    XSync(desktop, False);
}

// The toolkit's own test: a check window that names itself, and full-screen among the states
// the manager supports. Where it holds, the toolkit asks the manager for full screen.
bool fullScreenManagerRuns() {
    const Window named = namedWindow(DefaultRootWindow(desktop));
    if (named == 0 || namedWindow(named) != named) {
        return false;
    }
    const auto supported = listProperty(DefaultRootWindow(desktop), "_NET_SUPPORTED", XA_ATOM);
    const auto lists = [&](const char* name) {
        return std::find(supported.begin(), supported.end(), atom(name)) != supported.end();
    };
    return lists("_NET_WM_STATE") && lists("_NET_WM_STATE_FULLSCREEN");
}

void keepScreenAwake() {
    int eventBase = 0;
    int errorBase = 0;
    if (XScreenSaverQueryExtension(desktop, &eventBase, &errorBase)) {
        // Holds off both the saver and the monitor's power saving.
        XScreenSaverSuspend(desktop, True);
        XFlush(desktop);
    }
}

} // namespace

void fitWindowToScreen() {
    bool changed = false;
    while (XPending(desktop) > 0) {
        XEvent event;
        XNextEvent(desktop, &event);
        if (event.type == screenChangeEvent) {
            XRRUpdateConfiguration(&event);
            changed = true;
        }
    }
    // The toolkit read the screen's size once, at start-up, so it cannot be asked to do this.
    if (changed && !fullScreenManagerRuns()) {
        const int screen = DefaultScreen(desktop);
        XMoveResizeWindow(desktop, programWindow, 0, 0,
                          static_cast<unsigned int>(DisplayWidth(desktop, screen)),
                          static_cast<unsigned int>(DisplayHeight(desktop, screen)));
        XFlush(desktop);
    }
}

void prepareDesktop() {
    // The toolkit opens $DISPLAY as well: a command line that names another display never
    // reaches it as an option. Where this fails, glutInit reports it.
    desktop = XOpenDisplay(nullptr);
    if (desktop == nullptr) {
        return;
    }
    clearStaleManagerCheck();
    managerAnswers = fullScreenManagerRuns();
    keepScreenAwake();
}

bool desktopPlacesWindows() {
    return managerAnswers;
}

// GLUT delivers the window's new size itself, once the window is moved and resized.
bool followScreenSize(void (*)(int, int)) {
    int errorBase = 0;
    if (desktop == nullptr || !XRRQueryExtension(desktop, &screenChangeEvent, &errorBase)) {
        return false;
    }
    screenChangeEvent += RRScreenChangeNotify;
    // The window the context draws to is the toolkit's X window: GLX, the GL binding, is the
    // one that names it, since the toolkit gives out no handle.
    programWindow = glXGetCurrentDrawable();
    XRRSelectInput(desktop, DefaultRootWindow(desktop), RRScreenChangeNotifyMask);
    XFlush(desktop);
    return true;
}
