// A small X client that finds, reads and drives the program's window for tests and scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Xlib's own header is kept out of this one: its macros (None, Bool, Status) clash with
// other headers that tests include.
struct _XDisplay;

namespace xprobe {

using Window = unsigned long;
using KeySym = unsigned long;

// Absolute position and size of a window on the screen.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Why it could not be read (the window is gone, say), with all four left 0; else empty.
    std::string error;
};

// The same place and size (whatever the error says).
bool operator==(const Geometry& a, const Geometry& b);
// As X geometries are written: 1024x768+1024+0; or why it could not be read.
std::ostream& operator<<(std::ostream& out, const Geometry& g);

// Pixels read off the screen, 0xRRGGBB, top row first. The region may be smaller than the
// window when the window hangs off the screen; `left` and `top` place it in window coordinates.
struct Capture {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // The size of the window it was read from, as read with it: a window resized since then
    // would no longer fit the pixels. The screen's or output's own size for a whole capture.
    int windowWidth = 0;
    int windowHeight = 0;
    // Where the screen's channels lie in its pixels; fewer bits than 8 on a 16-bit screen.
    unsigned long redMask = 0xFF0000;
    unsigned long greenMask = 0xFF00;
    unsigned long blueMask = 0xFF;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

class Connection {
  public:
    // Opens the named display (empty: $DISPLAY); throws std::runtime_error when it cannot.
    explicit Connection(const std::string& displayName = "");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Window root() const;
    int screenWidth() const;
    int screenHeight() const;

    // The program's window: a viewable window titled "Tessavin" or "... FPS", searched through
    // any frames a window manager put around it (and past frames that copy its title); 0 when
    // there is none yet.
    Window findTitledWindow();
    Window waitForTitledWindow(std::chrono::milliseconds timeout);
    std::optional<std::string> title(Window window);
    // Title changes are seen from watchTitle on, including one that sets the same text again.
    void watchTitle(Window window);
    std::optional<std::string> waitForTitleChange(Window window, std::chrono::milliseconds timeout);
    Geometry geometry(Window window);
    bool waitForSize(Window window, int width, int height, std::chrono::milliseconds timeout);

    // The part of the window that lies on the screen, as the screen shows it; or of the given
    // rectangle of it, in window coordinates.
    Capture captureWindow(Window window);
    Capture captureWindow(Window window, int left, int top, int width, int height);
    Capture captureScreen();
    // The window's own contents, read from the window itself: what a compositor shows of it.
    Capture captureContents(Window window);

    // The names of the atoms in a window's ATOM-list property (_NET_WM_STATE, say).
    std::vector<std::string> atomList(Window window, const std::string& property);
    // The window manager's EWMH support: what it lists in _NET_SUPPORTED on the root window.
    std::vector<std::string> supported();
    // Whether a window manager runs: it names its check window on the root.
    bool managerRunning();
    // Whether the manager takes new windows in hand yet: a small window of its own, mapped,
    // gets the manager's WM_STATE within `patience`. It is destroyed again either way.
    bool managesNewWindows(std::chrono::milliseconds patience);
    // Whether the root window carries `property` (of any type).
    bool rootHas(const std::string& property);
    // A close request through the window manager, as a taskbar sends it.
    void requestManagerClose(Window window);
    // Whether `window` has the keyboard focus, so keys typed now reach it.
    bool hasFocus(Window window);

    // The monitors the screen is shown on (RandR), in the server's order.
    struct Monitor {
        std::string name;
        Geometry area;
    };
    std::vector<Monitor> monitors();
    // The server's screen saver: whether it is on now, and its idle time-out, set as the
    // requests below are.
    bool screenSaverOn();

    // These throw std::runtime_error with the X error that the request made, if any
    // (BadWindow for a window that is gone, say), as the server reports it.
    void setScreenSaver(int timeoutSeconds);
    void pressKey(KeySym key);
    void movePointer(int x, int y);
    // A press and release of the pointer's button (1 the left) where the pointer is.
    void click(unsigned int button);
    void requestClose(Window window);
    void resize(Window window, int width, int height);
    // A plain window of the test's own, mapped, as a host makes one for a screensaver to draw
    // in (its preview box, say); and its end.
    Window createWindow(int x, int y, int width, int height);
    void destroyWindow(Window window);

    // The root's children, in stacking order: every top-level window, a program's own among them.
    std::vector<Window> topLevelWindows();

    // The pixels of the pointer's current image, ARGB; empty when XFixes is missing.
    std::vector<unsigned long> cursorImage();

  private:
    bool isMutterFrame(Window window);
    _XDisplay* display_ = nullptr;
};

// Writes an 8-bit RGB PNG; returns false when the file cannot be written.
bool writePng(const std::string& path, const Capture& capture);

} // namespace xprobe
