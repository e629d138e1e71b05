// Xlib, XFixes and XTest behind the few operations the tests and scripts need.
#include "xprobe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace xprobe {

namespace {

// Any X protocol error a test provokes (a window gone, say) must not end the test process.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::uint32_t channel(unsigned long pixel, unsigned long mask) {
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
    if (display_ == nullptr) {
        throw std::runtime_error(
            "cannot open X display '" +
            std::string(XDisplayName(displayName.empty() ? nullptr : displayName.c_str())) + "'");
    }
    XSetErrorHandler(ignoreXError);
}

Connection::~Connection() {
    XCloseDisplay(display_);
}

Window Connection::root() const {
    return DefaultRootWindow(display_);
}
int Connection::screenWidth() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}
int Connection::screenHeight() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

Window Connection::findTitledWindow() {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display_, root(), &rootReturn, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            if (isViewable(display_, children[i]) && title(children[i]).has_value()) {
                found = children[i];
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

Window Connection::waitForTitledWindow(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Window window = findTitledWindow();
        if (window != 0 || std::chrono::steady_clock::now() >= deadline) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<std::string> Connection::title(Window window) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) {
        return std::nullopt;
    }
    std::string text(name);
    XFree(name);
    return text;
}

void Connection::watchTitle(Window window) {
    XSelectInput(display_, window, PropertyChangeMask);
    XSync(display_, False);
}

std::optional<std::string> Connection::waitForTitleChange(Window window,
                                                          std::chrono::milliseconds timeout) {
    const Atom wmName = XInternAtom(display_, "WM_NAME", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window &&
                event.xproperty.atom == wmName && event.xproperty.state == PropertyNewValue) {
                return title(window);
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

Geometry Connection::geometry(Window window) {
    XWindowAttributes attributes;
    Geometry result;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return result;
    }
    Window child = 0;
    XTranslateCoordinates(display_, window, root(), 0, 0, &result.x, &result.y, &child);
    result.width = attributes.width;
    result.height = attributes.height;
    return result;
}

bool Connection::waitForSize(Window window, int width, int height,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Geometry g = geometry(window);
        if (g.width == width && g.height == height) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Capture Connection::captureWindow(Window window) {
    const Geometry g = geometry(window);
    const int x0 = std::max(g.x, 0);
    const int y0 = std::max(g.y, 0);
    const int x1 = std::min(g.x + g.width, screenWidth());
    const int y1 = std::min(g.y + g.height, screenHeight());
    Capture capture;
    if (x1 <= x0 || y1 <= y0) {
        return capture;
    }
    XImage* image = XGetImage(display_, root(), x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return capture;
    }
    capture.left = x0 - g.x;
    capture.top = y0 - g.y;
    capture.width = x1 - x0;
    capture.height = y1 - y0;
    capture.pixels.resize(static_cast<std::size_t>(capture.width) *
                          static_cast<std::size_t>(capture.height));
    std::size_t i = 0;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            capture.pixels[i++] = channel(pixel, image->red_mask) << 16 |
                                  channel(pixel, image->green_mask) << 8 |
                                  channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return capture;
}

Capture Connection::captureScreen() {
    return captureWindow(root());
}

void Connection::pressKey(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
}

void Connection::movePointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
    XSync(display_, False);
}

std::vector<unsigned long> Connection::cursorImage() {
    int eventBase = 0;
    int errorBase = 0;
    if (XFixesQueryExtension(display_, &eventBase, &errorBase) == 0) {
        return {};
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (image == nullptr) {
        return {};
    }
    std::vector<unsigned long> pixels(image->pixels,
                                      image->pixels + std::size_t{image->width} * image->height);
    XFree(image);
    return pixels;
}

void Connection::requestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void Connection::resize(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void Connection::sync() {
    XSync(display_, False);
}

namespace {

std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

void putBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

void putChunk(std::FILE* file, const char* type, const std::vector<unsigned char>& body) {
    std::vector<unsigned char> chunk;
    putBigEndian(chunk, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    putBigEndian(chunk, crc32(chunk.data() + 4, chunk.size() - 4, 0));
    std::fwrite(chunk.data(), 1, chunk.size(), file);
}

} // namespace

bool writePng(const std::string& path, const Capture& capture) {
    // Uncompressed deflate blocks keep the writer tiny; a screenshot is written once.
    std::vector<unsigned char> raw;
    for (int y = 0; y < capture.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < capture.width; ++x) {
            const std::uint32_t p = capture.at(x, y);
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    std::vector<unsigned char> zlib = {0x78, 0x01};
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<unsigned char>(length));
        zlib.push_back(static_cast<unsigned char>(length >> 8));
        zlib.push_back(static_cast<unsigned char>(~length));
        zlib.push_back(static_cast<unsigned char>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                    raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    putBigEndian(zlib, b << 16 | a);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file) {
        return false;
    }
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, sizeof signature, file.get());
    std::vector<unsigned char> header;
    putBigEndian(header, static_cast<std::uint32_t>(capture.width));
    putBigEndian(header, static_cast<std::uint32_t>(capture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    putChunk(file.get(), "IHDR", header);
    putChunk(file.get(), "IDAT", zlib);
    putChunk(file.get(), "IEND", {});
    return std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
}

} // namespace xprobe
