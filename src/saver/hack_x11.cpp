// The static as a screensaver hack for XScreenSaver and MATE's screensaver: drawn with GLX into
// the window that its host gives it (--window-id ID, $XSCREENSAVER_WINDOW, or --root), in that
// window's own visual, following the window's size. It makes no window of its own and sets no
// title. SIGTERM, the host's way, ends it with 0 and leaves the window as it is; a window that
// goes away ends it with one line and status 1.
#include "app/app.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The host's display gives no pace of its own to a hack that draws into its window: a frame
// every 1/60 s, so that the picture changes 15 times a second, as the program's warning says.
constexpr long FRAME_NS = 1000000000L / 60;

volatile std::sig_atomic_t ended = 0;

void endOnSignal(int) {
    ended = 1;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tessavin: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void usage(const std::string& what) {
    fail(what + "; the hack draws into its host's window: tessavin --root, tessavin "
                "--window-id ID, or $XSCREENSAVER_WINDOW");
}

// The first X error of the hack's own calls, read at the frame that made it: a window that went
// away is a BadWindow or BadDrawable, or GLX's own bad drawable.
bool windowErrored = false;
std::string refused;
int glxErrorBase = 0;
// GLX's BadDrawable, as its protocol numbers its errors from its base (GL/glxproto.h).
constexpr int GLX_BAD_DRAWABLE = 2;
int trapError(Display* display, XErrorEvent* error) {
    const int code = error->error_code;
    if (code == BadWindow || code == BadDrawable ||
        (glxErrorBase != 0 && code == glxErrorBase + GLX_BAD_DRAWABLE)) {
        windowErrored = true;
    } else if (refused.empty()) {
        char what[256] = "";
        XGetErrorText(display, code, what, sizeof what);
        refused = what;
    }
    return 0;
}

// A window id as X tools print them: hexadecimal with 0x, or decimal.
Window windowFromText(const char* text, const std::string& where) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (text[0] == '\0' || *end != '\0' || value == 0) {
        usage("no window id in " + where + ": \"" + text + "\"");
    }
    return static_cast<Window>(value);
}

// The window to draw into, from the command line and the host's environment: an explicit
// --window-id, else the window that XScreenSaver and MATE's screensaver hand over in
// $XSCREENSAVER_WINDOW, else with --root the screen's own root.
Window targetWindow(int argc, char** argv, Display* display) {
    bool root = false;
    const char* id = nullptr;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (option == "--root" || option == "-root") {
            root = true;
        } else if (option == "--window-id" || option == "-window-id") {
            if (index + 1 == argc) {
                usage(option + " takes a window id");
            }
            id = argv[++index];
        } else {
            usage("unknown option \"" + option + "\"");
        }
    }
    if (id != nullptr) {
        return windowFromText(id, "--window-id");
    }
    if (const char* given = std::getenv("XSCREENSAVER_WINDOW"); given != nullptr && *given) {
        return windowFromText(given, "$XSCREENSAVER_WINDOW");
    }
    if (root) {
        return DefaultRootWindow(display);
    }
    usage("no window to draw into");
}

// The window's own visual, which a context must have to draw into it.
XVisualInfo* visualOf(Display* display, Window window, XWindowAttributes& attributes) {
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    wanted.screen = XScreenNumberOfScreen(attributes.screen);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
    int gl = 0;
    int rgba = 0;
    if (visual == nullptr || glXGetConfig(display, visual, GLX_USE_GL, &gl) != 0 || !gl ||
        glXGetConfig(display, visual, GLX_RGBA, &rgba) != 0 || !rgba) {
        char name[32];
        std::snprintf(name, sizeof name, "0x%lx", window);
        fail(std::string("the window ") + name + "'s visual offers no RGBA OpenGL");
    }
    return visual;
}

void waitForNextFrame(timespec& next) {
    next.tv_nsec += FRAME_NS;
    if (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    // A signal cuts the wait short; the loop then looks at `ended`.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A slow frame does not make the next ones hurry.
    if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) {
        next = now;
    }
}

} // namespace

int main(int argc, char** argv) {
    struct sigaction ending = {};
    ending.sa_handler = endOnSignal;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGTERM, &ending, nullptr);
    sigaction(SIGINT, &ending, nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* named = std::getenv("DISPLAY");
        fail(named != nullptr && *named != '\0'
                 ? std::string("cannot open the X display '") + named + "'"
                 : std::string("no X display to draw on: DISPLAY is not set"));
    }
    const Window window = targetWindow(argc, argv, display);
    char name[32];
    std::snprintf(name, sizeof name, "0x%lx", window);
    int glxEventBase = 0;
    if (!glXQueryExtension(display, &glxErrorBase, &glxEventBase)) {
        fail(std::string("the X display '") + DisplayString(display) + "' offers no GLX");
    }
    XSetErrorHandler(trapError);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || windowErrored) {
        fail(std::string("there is no window ") + name + " to draw into");
    }
    XVisualInfo* visual = visualOf(display, window, attributes);
    int doubleBuffered = 0;
    glXGetConfig(display, visual, GLX_DOUBLEBUFFER, &doubleBuffered);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (context == nullptr) {
        context = glXCreateContext(display, visual, nullptr, False);
    }
    XFree(visual);
    if (context == nullptr || !glXMakeCurrent(display, window, context)) {
        fail(std::string("cannot draw with OpenGL into the window ") + name);
    }
    // Its size as it changes, and its going.
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);

    fixPictureState();
    setUpDrawPass(noisePassHooks());
    int width = attributes.width;
    int height = attributes.height;
    fitPicture(width, height);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!ended) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == window &&
                (event.xconfigure.width != width || event.xconfigure.height != height)) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
                fitPicture(width, height);
            } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                windowErrored = true;
            }
        }
        if (windowErrored) {
            fail(std::string("the window ") + name + " went away");
        }
        if (!refused.empty()) {
            fail(std::string("the X display refused a request for the window ") + name + ": " +
                 refused);
        }
        drawPicture();
        if (doubleBuffered) {
            glXSwapBuffers(display, window);
        } else {
            glFlush();
        }
        // Errors of this frame's requests, at the frame that made them.
        XSync(display, False);
        waitForNextFrame(next);
    }
    // The window stays as the host made it, showing the last picture until the host draws.
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XCloseDisplay(display);
    return 0;
}
