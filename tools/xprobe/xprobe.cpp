// Xlib, XFixes and XTest behind the few operations the tests and scripts need.
#include "xprobe.h"

#include "poll_until.h"

#include "imageio.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace xprobe {

namespace {

// X protocol errors that xprobe's own requests meet (a window gone between a search and a read,
// say) are taken while it makes them, so that they do not end the test process, and kept for
// the caller to tell; an error on any other connection, or outside xprobe's calls, goes on to
// the handler that was there before the outermost trap.
class ErrorTrap {
  public:
    // Traps nest as a stack: outer_ remembers the trap in force so that the destructor can put it
    // back. Methods that hold a trap call others that make their own, as waitForTitledWindow does
    // with findTitledWindow.
    explicit ErrorTrap(Display* display) : display_(display), outer_(current) {
        // Whatever was sent before is not this trap's to take.
        XSync(display_, False);
        // Only the outermost trap installs the handler; an inner one takes over its errors.
        previous_ = outer_ != nullptr ? outer_->previous_ : XSetErrorHandler(take);
        // Set after the sync above; set before it, this trap would collect errors of requests made
        // ahead of it.
        current = this;
    }
    ~ErrorTrap() {
        // Brings in the errors of this trap's own requests while it is still current. Without the
        // round trip they could arrive after the handler is restored, and Xlib's default handler
        // ends the process.
        XSync(display_, False);
        if (outer_ == nullptr) {
            XSetErrorHandler(previous_);
        }
        current = outer_;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error taken, as Xlib words it with the request's code; empty when none was.
    const std::string& taken() const { return taken_; }
    // Once the server has answered what was sent, throws std::runtime_error naming `call` and
    // the error that it made, where it made one.
    void check(const char* call) const {
        // Requests without a reply, such as XResizeWindow, report failure only when the server
        // gets to them, so taken_ means little before this round trip. An error that an inner trap
        // took is kept there and does not show here.
        XSync(display_, False);
        if (!taken_.empty()) {
            throw std::runtime_error(std::string(call) + ": " + taken_);
        }
    }

  private:
    // Xlib calls this as a plain function with no user pointer, so the trap is found through the
    // static `current`. It runs inside Xlib's reading of the connection and must send no requests;
    // XGetErrorText only looks up text.
    static int take(Display* display, XErrorEvent* event) {
        if (current != nullptr && display == current->display_) {
            // Later errors are often consequences of the first: after a failed
            // XCreateSimpleWindow, the XMapWindow that follows fails too, and the first one tells
            // the cause.
            if (current->taken_.empty()) {
                char text[256] = {};
                XGetErrorText(display, event->error_code, text, sizeof text);
                current->taken_ = std::string(text) + " (request " +
                                  std::to_string(static_cast<int>(event->request_code)) + ")";
            }
            return 0;
        }
        // An inner trap copies previous_ from the outer one, so the former handler is at hand at
        // whatever depth the error arrives.
        return current != nullptr && current->previous_ != nullptr
                   ? current->previous_(display, event)
                   : 0;
    }
    // The innermost live trap, null outside xprobe's calls. It is shared by all connections and is
    // not per thread, so traps must be made and ended on one thread at a time, in strict nesting
    // order.
    static inline ErrorTrap* current = nullptr;
    Display* display_;
    ErrorTrap* outer_;
    XErrorHandler previous_ = nullptr;
    std::string taken_;
};

// IsViewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped frame does not count. A window that is gone gives 0 from the first call and so false.
bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// Scales one channel to 0..255 whatever its width. With mask 0xF800 the shift is 11 and the
// maximum 31, so a raw 31 gives 255 and a raw 16 gives 16 * 255 / 31 = 131, rounded down.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    // The loop below looks for the lowest set bit and would never end on an empty mask.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<std::uint32_t>(value * 255u / maximum);
}

} // namespace

Connection::Connection(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    // Throwing here leaves the object unconstructed, so the destructor does not run and never
    // meets a null display. XDisplayName resolves an empty name to the one in $DISPLAY for the
    // message.
    if (display_ == nullptr) {
        throw std::runtime_error(
            "cannot open X display '" +
            std::string(XDisplayName(displayName.empty() ? nullptr : displayName.c_str())) + "'");
    }
}

Connection::~Connection() {
    XCloseDisplay(display_);
}

Window Connection::root() const {
    return DefaultRootWindow(display_);
}
// Xlib answers this from what it stored about the screen, with no request to the server.
int Connection::screenWidth() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}
int Connection::screenHeight() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

namespace {

// Makes no trap of its own, so callers must hold one. One unit of the value is asked for because
// only the type matters: the server reports type None for a property that does not exist, while
// one with an empty value still has a type.
bool hasProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool present =
        XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        type != None;
    if (data != nullptr) {
        XFree(data);
    }
    return present;
}

} // namespace

// Mutter 44 and later draw X windows' frames in a client of their own (mutter-x11-frames),
// whose frame windows carry the title of the window they hold, and hold it as a child.
bool Connection::isMutterFrame(Window window) {
    const ErrorTrap trap(display_);
    return hasProperty(display_, window, "_MUTTER_FRAME_FOR");
}

bool Connection::rootHas(const std::string& property) {
    const ErrorTrap trap(display_);
    return hasProperty(display_, root(), property.c_str());
}

Window Connection::findTitledWindow() {
    const ErrorTrap trap(display_);
    // Depth first, since a window manager puts the program's window inside a frame of its own.
    std::vector<Window> pending = {root()};
    // Children are listed bottom to top and taken from the back, so the topmost branch is searched
    // first. A window that vanishes during the walk fails its queries and drops out; its error
    // goes to the trap.
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        // A Mutter frame is passed over only as a match: its children are still queued below, and
        // the real window is among them.
        if (window != root() && isViewable(display_, window) && !isMutterFrame(window)) {
            const std::optional<std::string> name = title(window);
            // For "60 FPS", of size 6, the last four characters from index 2 are compared. The
            // size test comes first so that the start index cannot wrap below zero, and it leaves
            // out a bare " FPS".
            if (name && (*name == "Tessavin" ||
                         (name->size() > 4 && name->compare(name->size() - 4, 4, " FPS") == 0))) {
                return window;
            }
        }
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) != 0 &&
            children != nullptr) {
            pending.insert(pending.end(), children, children + count);
            XFree(children);
        }
    }
    return 0;
}

Window Connection::waitForTitledWindow(std::chrono::milliseconds timeout) {
    // Held across the whole wait, so the handler stays installed between polls and the traps
    // inside findTitledWindow nest in it.
    const ErrorTrap trap(display_);
    Window window = 0;
    tessavin::pollUntil(timeout, std::chrono::milliseconds(20), [&] {
        window = findTitledWindow();
        return window != 0;
    });
    return window;
}

// XFetchName reads WM_NAME, and only when it is of type STRING; _NET_WM_NAME is not consulted. An
// unset title and a window that is gone both give nullopt.
std::optional<std::string> Connection::title(Window window) {
    const ErrorTrap trap(display_);
    char* name = nullptr;
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) {
        return std::nullopt;
    }
    std::string text(name);
    XFree(name);
    return text;
}

void Connection::watchTitle(Window window) {
    const ErrorTrap trap(display_);
    // This replaces the event mask that this connection had on the window; it does not add to it.
    // Other clients' masks are untouched.
    XSelectInput(display_, window, PropertyChangeMask);
    // Once the server has answered, the selection is in force, so a title change that the caller
    // causes next cannot slip by unseen.
    XSync(display_, False);
}

// Needs watchTitle first, as no events arrive otherwise. A change already queued before the call
// counts and returns at once. Other events met on the way are taken off the queue and dropped,
// those of other watched windows included.
std::optional<std::string> Connection::waitForTitleChange(Window window,
                                                          std::chrono::milliseconds timeout) {
    const ErrorTrap trap(display_);
    const Atom wmName = XInternAtom(display_, "WM_NAME", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window &&
                event.xproperty.atom == wmName && event.xproperty.state == PropertyNewValue) {
                // Reads the title as it is now, not as it was at the event: after two quick
                // changes, both events can give the second text.
                return title(window);
            }
        }
        // Counted against a fixed deadline, so unrelated events do not lengthen the wait. The cast
        // drops fractions, so less than a millisecond left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // Reached only once XPending has found nothing: events that Xlib has already read into its
        // queue no longer make the socket readable, and polling ahead of them would stall. Each
        // sleep is capped at 100 ms; with 250 ms left and no traffic, it sleeps about 100, 100 and
        // 50.
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

Geometry Connection::geometry(Window window) {
    const ErrorTrap trap(display_);
    XWindowAttributes attributes;
    Geometry result;
    // This call waits for the server's reply, so when it fails the error has already reached the
    // trap and taken() needs no further sync.
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        result.error =
            trap.taken().empty() ? "the window's attributes cannot be read" : trap.taken();
        return result;
    }
    // The attributes give a position relative to the parent, which may be a manager's frame.
    // Translating the window's own origin to the root gives the place on the screen: a window at
    // 4,24 inside a borderless frame at 100,50 comes out at 104,74.
    Window child = 0;
    XTranslateCoordinates(display_, window, root(), 0, 0, &result.x, &result.y, &child);
    result.width = attributes.width;
    result.height = attributes.height;
    return result;
}

// A window that cannot be read has size 0 x 0, so waiting for a real size on a window that is gone
// runs to the time-out and does not throw.
bool Connection::waitForSize(Window window, int width, int height,
                             std::chrono::milliseconds timeout) {
    const ErrorTrap trap(display_);
    return tessavin::pollUntil(timeout, std::chrono::milliseconds(20), [&] {
        const Geometry g = geometry(window);
        return g.width == width && g.height == height;
    });
}

namespace {

// An XImage's pixels as 0xRRGGBB, with its channel masks.
void readImage(XImage* image, Capture& capture) {
    capture.redMask = image->red_mask;
    capture.greenMask = image->green_mask;
    capture.blueMask = image->blue_mask;
    capture.pixels.resize(static_cast<std::size_t>(capture.width) *
                          static_cast<std::size_t>(capture.height));
    // The common layout can be read straight from memory: in little-endian order the bytes are
    // blue, green, red and padding, so 00 80 FF 00 becomes 0xFF8000. Other layouts go through
    // XGetPixel, which copes with depth and byte order but costs a call per pixel.
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                       image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                       image->blue_mask == 0xFF;
    std::size_t i = 0;
    for (int y = 0; y < capture.height; ++y) {
        // Rows are stepped by bytes_per_line, as a row may be padded beyond its pixels.
        const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                          static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < capture.width; ++x) {
            if (plain) {
                const unsigned char* p = row + 4 * x;
                capture.pixels[i++] = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
                continue;
            }
            const unsigned long pixel = XGetPixel(image, x, y);
            capture.pixels[i++] = channel(pixel, image->red_mask) << 16 |
                                  channel(pixel, image->green_mask) << 8 |
                                  channel(pixel, image->blue_mask);
        }
    }
}

// A 32-bit list property of the given type (atoms, windows), empty when there is none.
std::vector<unsigned long> listProperty(Display* display, Window window, const char* name,
                                        Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length is in 32-bit units, so at most 4096 items come back. On a type mismatch the
    // server returns the actual type and no data, which the test below turns into an empty list.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr && actualType == type && format == 32) {
        // Xlib hands over format 32 items as an array of long, even where long has 64 bits;
        // reading them as 32-bit integers would split them wrongly.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

// Makes no trap, so an error from the send lands in the caller's, and the closing sync has brought
// it in by the return. `target` is where the event is delivered and `window` the one it speaks of;
// they differ when the manager is asked through the root.
void sendClientMessage(Display* display, Window target, Window window, const char* type, long first,
                       long second, long mask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(display, target, False, mask, &event);
    XSync(display, False);
}

} // namespace

Capture Connection::captureWindow(Window window) {
    const ErrorTrap trap(display_);
    // An unreadable window has size 0 x 0 here, which the overload below turns into an empty
    // capture.
    const Geometry g = geometry(window);
    return captureWindow(window, 0, 0, g.width, g.height);
}

Capture Connection::captureWindow(Window window, int left, int top, int width, int height) {
    const ErrorTrap trap(display_);
    const Geometry g = geometry(window);
    // Intersects the window, the asked rectangle and the screen, in root coordinates; XGetImage
    // refuses an area that leaves the root. A window 100 wide at x = -10, asked for whole, gives
    // x0 = 0 and x1 = 90, hence left = 10 and width = 90.
    const int x0 = std::max({g.x, g.x + left, 0});
    const int y0 = std::max({g.y, g.y + top, 0});
    const int x1 = std::min({g.x + g.width, g.x + left + width, screenWidth()});
    const int y1 = std::min({g.y + g.height, g.y + top + height, screenHeight()});
    Capture capture;
    if (x1 <= x0 || y1 <= y0) {
        return capture;
    }
    // Read from the root, so whatever covers the window is in the picture too. A null image leaves
    // the capture empty, with width 0 and no pixels.
    XImage* image = XGetImage(display_, root(), x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return capture;
    }
    capture.left = x0 - g.x;
    capture.top = y0 - g.y;
    capture.width = x1 - x0;
    capture.height = y1 - y0;
    capture.windowWidth = g.width;
    capture.windowHeight = g.height;
    readImage(image, capture);
    XDestroyImage(image);
    return capture;
}

Capture Connection::captureContents(Window window) {
    const ErrorTrap trap(display_);
    const Geometry g = geometry(window);
    Capture capture;
    if (g.width <= 0 || g.height <= 0) {
        return capture;
    }
    // Read from the window, so coordinates are its own and left and top stay 0. The server refuses
    // a window that is not viewable; the trap takes that error and the caller gets an empty
    // capture.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return capture;
    }
    capture.width = g.width;
    capture.height = g.height;
    capture.windowWidth = g.width;
    capture.windowHeight = g.height;
    readImage(image, capture);
    XDestroyImage(image);
    return capture;
}

std::vector<std::string> Connection::atomList(Window window, const std::string& property) {
    const ErrorTrap trap(display_);
    std::vector<std::string> names;
    for (const unsigned long atom : listProperty(display_, window, property.c_str(), XA_ATOM)) {
        // Each name costs a round trip. An atom that the server cannot name is left out, so the
        // result can be shorter than the property.
        if (char* name = XGetAtomName(display_, atom)) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

std::vector<std::string> Connection::supported() {
    const ErrorTrap trap(display_);
    return atomList(root(), "_NET_SUPPORTED");
}

bool Connection::managerRunning() {
    const ErrorTrap trap(display_);
    // Judges by the property alone; managesNewWindows below tests that a manager acts on a window.
    return listProperty(display_, root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1;
}

bool Connection::managesNewWindows(std::chrono::milliseconds patience) {
    const ErrorTrap trap(display_);
    // Not override-redirect, so mapping it goes through the manager like a program's window. Its
    // title is set before the mapping and does not match what findTitledWindow looks for.
    const Window probe = XCreateSimpleWindow(display_, root(), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(display_, probe, "tessavin-harness-probe");
    XMapWindow(display_, probe);
    XSync(display_, False);
    const bool managed = tessavin::pollUntil(patience, std::chrono::milliseconds(20), [&] {
        return hasProperty(display_, probe, "WM_STATE");
    });
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return managed;
}

// Sent to the root, where the manager listens, with `window` named inside the message. An error is
// taken by the trap and not reported, unlike in requestClose.
void Connection::requestManagerClose(Window window) {
    const ErrorTrap trap(display_);
    // Source 2: as a pager or taskbar asks.
    sendClientMessage(display_, root(), window, "_NET_CLOSE_WINDOW", CurrentTime, 2,
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

bool Connection::hasFocus(Window window) {
    const ErrorTrap trap(display_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // An exact match: focus on a child of `window` or on the frame around it gives false.
    return focus == window;
}

std::vector<Connection::Monitor> Connection::monitors() {
    const ErrorTrap trap(display_);
    std::vector<Monitor> result;
    int count = 0;
    // True asks for active monitors only. Names arrive as atoms and are resolved one by one.
    XRRMonitorInfo* info = XRRGetMonitors(display_, root(), True, &count);
    for (int i = 0; info != nullptr && i < count; ++i) {
        char* name = XGetAtomName(display_, info[i].name);
        Geometry area;
        area.x = info[i].x;
        area.y = info[i].y;
        area.width = info[i].width;
        area.height = info[i].height;
        result.push_back({name != nullptr ? name : "", area});
        if (name != nullptr) {
            XFree(name);
        }
    }
    if (info != nullptr) {
        XRRFreeMonitors(info);
    }
    return result;
}

void Connection::setScreenSaver(int timeoutSeconds) {
    const ErrorTrap trap(display_);
    int timeout = 0;
    int interval = 0;
    int blanking = 0;
    int exposures = 0;
    // Read first because XSetScreenSaver sets all four values at once: blanking and exposures are
    // passed back as they were, while the interval becomes 0. A time-out of 0 turns the saver off,
    // and -1 restores the server's default.
    XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
    XSetScreenSaver(display_, timeoutSeconds, 0, blanking, exposures);
    trap.check("XSetScreenSaver");
}

bool Connection::screenSaverOn() {
    const ErrorTrap trap(display_);
    XScreenSaverInfo info{};
    // The query returns 0 where the server lacks the screen saver extension, which reads as not
    // on.
    return XScreenSaverQueryInfo(display_, root(), &info) != 0 && info.state == ScreenSaverOn;
}

Capture Connection::captureScreen() {
    const ErrorTrap trap(display_);
    // The root is at 0,0 and as large as the screen, so clipping removes nothing and windowWidth
    // and windowHeight are the screen's.
    return captureWindow(root());
}

void Connection::pressKey(KeySym key) {
    const ErrorTrap trap(display_);
    // Gives the key that carries the symbol, without modifiers: XK_A and XK_a name the same key,
    // and no Shift is pressed here. A symbol on no key gives 0, which is below the lowest valid
    // key code, so the server refuses it and check throws.
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    trap.check("XTestFakeKeyEvent");
}

void Connection::movePointer(int x, int y) {
    const ErrorTrap trap(display_);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
    // Besides reporting errors, the round trip means that the server has handled the move by the
    // return, so a click that follows lands at the new place.
    trap.check("XTestFakeMotionEvent");
}

void Connection::click(unsigned int button) {
    const ErrorTrap trap(display_);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    trap.check("XTestFakeButtonEvent");
}

std::vector<unsigned long> Connection::cursorImage() {
    const ErrorTrap trap(display_);
    int eventBase = 0;
    int errorBase = 0;
    if (XFixesQueryExtension(display_, &eventBase, &errorBase) == 0) {
        return {};
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (image == nullptr) {
        return {};
    }
    // Each pixel fills an unsigned long, whatever its size. The width is widened before
    // multiplying so that the product is not computed in int. The copy is made before the image is
    // freed, as the pixels belong to it.
    std::vector<unsigned long> pixels(image->pixels,
                                      image->pixels + std::size_t{image->width} * image->height);
    XFree(image);
    return pixels;
}

void Connection::requestClose(Window window) {
    const ErrorTrap trap(display_);
    // With NoEventMask the server delivers to the client that created the window, whatever events
    // it selected. Here the atom goes first and the time second, the other way round from
    // _NET_CLOSE_WINDOW. It is only a request: returning without an exception does not mean that
    // the window has closed.
    sendClientMessage(display_, window, window, "WM_PROTOCOLS",
                      static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False)),
                      CurrentTime, NoEventMask);
    trap.check("XSendEvent");
}

void Connection::resize(Window window, int width, int height) {
    const ErrorTrap trap(display_);
    // A window manager may intercept this and apply it later or differently, so the new size is
    // not certain on return; waitForSize tells when it is there.
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    trap.check("XResizeWindow");
}

Window Connection::createWindow(int x, int y, int width, int height) {
    const ErrorTrap trap(display_);
    const Window window = XCreateSimpleWindow(display_, root(), x, y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display_, window);
    // One check covers both requests, since the trap keeps the first error. The window lasts until
    // destroyWindow or until this connection closes.
    trap.check("XCreateSimpleWindow");
    return window;
}

void Connection::destroyWindow(Window window) {
    const ErrorTrap trap(display_);
    XDestroyWindow(display_, window);
    trap.check("XDestroyWindow");
}

std::vector<Window> Connection::topLevelWindows() {
    const ErrorTrap trap(display_);
    ::Window rootReturn = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display_, root(), &rootReturn, &parent, &children, &count) != 0) {
        // Under a manager that reparents windows, these are its frames, with the programs' windows
        // inside them.
        windows.assign(children, children + count);
    }
    // Freed before the check, which may throw.
    if (children != nullptr) {
        XFree(children);
    }
    trap.check("XQueryTree");
    return windows;
}

bool operator==(const Geometry& a, const Geometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    if (!g.error.empty()) {
        return out << "no geometry (" << g.error << ")";
    }
    // Offsets keep their own sign after the plus, so a window at x = -10 prints as 1024x768+-10+0.
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

bool writePng(const std::string& path, const Capture& capture) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(capture.pixels.size() * 3);
    for (const std::uint32_t p : capture.pixels) {
        // The casts keep the low eight bits: 0x12AB34 is written as 12, AB, 34.
        rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        rgb.push_back(static_cast<std::uint8_t>(p >> 8));
        rgb.push_back(static_cast<std::uint8_t>(p));
    }
    return imageio::writePng(path, capture.width, capture.height, 3, rgb);
}

} // namespace xprobe
