// Keys and pointer through XTest and through wlroots' virtual devices.
#include "input.h"

#include "process.h"
#include "xprobe.h"

#include <X11/keysym.h>

#include <stdexcept>

namespace harness {

// Opens a connection for this one call and drops it afterwards, so the object keeps nothing but
// the display's name between keys.
void XTestInput::pressKey(unsigned long keysym) {
    xprobe::Connection(display_).pressKey(keysym);
}

void XTestInput::movePointer(int x, int y) {
    xprobe::Connection(display_).movePointer(x, y);
}

std::uint32_t linuxKeyCode(unsigned long keysym) {
    // These codes name positions on the keyboard, not letters: 16 types q only under a layout that
    // has q there, as the US one does. XK_Q, the capital, is a keysym of its own and throws.
    switch (keysym) {
    case XK_Escape:
        return 1;
    case XK_q:
        return 16;
    case XK_space:
        return 57;
    case XK_Shift_L:
        return 42;
    default:
        throw std::logic_error("no Linux key code known for keysym " + std::to_string(keysym));
    }
}

std::optional<std::string> wlrInputMissing() {
    if (std::string(TESSAVIN_WLR_INPUT).empty()) {
        return "wlr_input was not built: it needs libwayland-dev and libxkbcommon-dev";
    }
    return std::nullopt;
}

std::optional<std::string> WlrootsInput::run(const std::vector<std::string>& arguments,
                                             bool* lacksProtocol) const {
    if (const auto missing = wlrInputMissing()) {
        throw std::runtime_error(*missing);
    }
    const auto tool =
        startCommand({TESSAVIN_WLR_INPUT}, arguments, waylandClient(runtime_, socket_));
    constexpr std::chrono::seconds PATIENCE(30);
    const auto ending = tool->waitFor(PATIENCE);
    // A tool that ran out of time, died by a signal or exited with another status falls through to
    // the failure text.
    if (ending && ending->exited && ending->status == 0) {
        return std::nullopt;
    }
    // wlr_input's own status for a compositor without the protocol.
    constexpr int LACKS_PROTOCOL = 3;
    // Written only on failure; after a success the caller's variable keeps its value, so
    // settleKeyboard starts it at false.
    if (lacksProtocol != nullptr) {
        *lacksProtocol = ending && ending->exited && ending->status == LACKS_PROTOCOL;
    }
    return "wlr_input " + howItEnded(ending, PATIENCE) + ": " + lastLines(tool->standardError(), 3);
}

bool WlrootsInput::settleKeyboard() const {
    bool lacksProtocol = false;
    const auto failure = run({"key", std::to_string(linuxKeyCode(XK_Shift_L))}, &lacksProtocol);
    if (failure && !lacksProtocol) {
        throw std::runtime_error(*failure);
    }
    // Any failure left at this point is the missing protocol.
    return !failure;
}

void WlrootsInput::pressKey(unsigned long keysym) {
    // An unmapped keysym throws here, before wlr_input is started.
    if (const auto failure = run({"key", std::to_string(linuxKeyCode(keysym))})) {
        throw std::runtime_error(*failure);
    }
}

void WlrootsInput::movePointer(int x, int y) {
    // The layout's size gives the point its scale: 640, 360 of 1280 x 720 is the middle.
    if (const auto failure = run({"motion", std::to_string(x), std::to_string(y),
                                  std::to_string(width_), std::to_string(height_)})) {
        throw std::runtime_error(*failure);
    }
}

} // namespace harness
