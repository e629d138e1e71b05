// The known faults, each judged by what the compositor or manager did.
#include "known_faults.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

std::optional<std::string> westonPlacementFault(const harness::Desktop& desktop,
                                                const xprobe::Geometry& g, int width, int height) {
    // Weston's X window manager (14.0.2 and 16.0.0 seen) gives the window the screen's size
    // but not its place: it has been seen moved up and left by about its frame (-32,-32 and
    // -33,-33) and down below its panel (0,32), from one run to the next. Judged by what it
    // does, on whichever Weston does it, at those places alone: one that places the window at
    // the origin passes, and one elsewhere (freeglut's 1,1, say) fails.
    struct Place {
        int x;
        int y;
    };
    constexpr Place SEEN[] = {{-32, -32}, {-33, -33}, {0, 32}};
    const bool seen = std::any_of(std::begin(SEEN), std::end(SEEN), [&](const Place& place) {
        return g.x == place.x && g.y == place.y;
    });
    if (desktop.version().rfind("weston ", 0) == 0 && g.width == width && g.height == height &&
        seen) {
        return desktop.version() + "'s X window manager puts full-screen X windows off the origin" +
               " (here at " + std::to_string(g.x) + "," + std::to_string(g.y) +
               "), with its panel over the top (glxgears -fullscreen is misplaced there too)";
    }
    return std::nullopt;
}

std::optional<std::string> westonPanelFault(const harness::Desktop& desktop,
                                            const std::function<double()>& panelShare,
                                            int panelHeight) {
    if (desktop.version().rfind("weston ", 0) != 0) {
        return std::nullopt;
    }
    const double share = panelShare();
    if (share >= 1.0) {
        return std::nullopt;
    }
    return desktop.version() + " draws its panel over the top of a full-screen X window at the " +
           "origin (" + std::to_string(static_cast<int>(share * 100)) + " % of its top " +
           std::to_string(panelHeight) + " rows is the picture)";
}

std::optional<std::string> freeglutWindowsDisplayFault(const std::string& error) {
    // freeglut 3.4.0's fg_init.c reads DISPLAY on every platform; its Windows port then asks
    // CreateDC for that display, and warns in these two lines when there is none of that name.
    const std::string warning =
        "freeglut (glTessavin): fgPlatformInitialize: CreateDC failed, Screen size info may be "
        "incorrect\r\nThis is quite likely caused by a bad '-display' parameter\r\n";
    if (error != warning) {
        return std::nullopt;
    }
    return std::string(
        "freeglut's Windows port (3.4.0 seen), which reads DISPLAY (set for wine's own X "
        "connection) as a Windows display name and warns that CreateDC failed");
}

std::optional<std::string> mutterFramePlacementFault(const harness::Desktop& desktop,
                                                     xprobe::Window window,
                                                     const xprobe::Connection::Monitor& chosen,
                                                     const xprobe::Geometry& shown) {
    if (shown.x != 0 || shown.y != 0) {
        return std::nullopt;
    }
    std::ostringstream id;
    id << "window 0x" << std::hex << window << " (";
    const std::string log = desktop.managerLog();
    // Window ids come round again: the last placement is this window's.
    const auto placed = log.rfind("PLACEMENT: Centered " + id.str());
    if (placed == std::string::npos) {
        return std::nullopt;
    }
    // The frame came after the placement, and at the placed position.
    const std::string frame = "X11: Setting frame ";
    for (auto at = log.find(frame, placed); at != std::string::npos; at = log.find(frame, at + 1)) {
        const auto end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        const auto geometry = line.find(", frame geometry ");
        if (line.find(id.str()) == std::string::npos || geometry == std::string::npos) {
            continue;
        }
        int x = 0;
        int y = 0;
        if (std::sscanf(line.c_str() + geometry, ", frame geometry %d,%d", &x, &y) != 2 ||
            x < chosen.area.x || x >= chosen.area.x + chosen.area.width || y < chosen.area.y ||
            y >= chosen.area.y + chosen.area.height) {
            return std::nullopt;
        }
        return desktop.version() + ": it placed the window on " + chosen.name + " (at " +
               std::to_string(x) + "," + std::to_string(y) +
               " when its frame came), then moved it back to where the program created it";
    }
    return std::nullopt;
}

namespace {

// A fault of wine's X11 driver that a reference window of the suite's own did not escape.
std::optional<std::string> wineX11Fault(bool referenceShown, const std::string& wine,
                                        const std::string& what) {
    if (referenceShown) {
        return std::nullopt;
    }
    return "wine's X11 driver (" + harness::firstLineOf({wine, "--version"}) + " seen), which " +
           what;
}

} // namespace

std::optional<std::string> wineChildOpenGlFault(bool referenceShown, const std::string& wine) {
    // Seen with wine 8.0 on Xvfb, whether the child's drawing process is its parent's or not;
    // wine's top-level OpenGL windows show (the program's own tests under wine).
    return wineX11Fault(referenceShown, wine,
                        "shows no OpenGL drawing in a child window: the preview host's own "
                        "child, cleared to grey, does not show grey");
}

std::optional<std::string> wineVirtualScreenFault(bool referenceCovered, const std::string& wine) {
    // Seen with wine 10.0 on Xorg's dummy driver: a window one pixel short of the virtual
    // screen's height shows whole, and wine 8.0 shows it all.
    return wineX11Fault(referenceCovered, wine,
                        "shows a window over the whole virtual screen on its first monitor "
                        "alone: the preview host's own white cover of every monitor is not "
                        "white on them all");
}
