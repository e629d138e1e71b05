// The browser's platform layer, through Emscripten's html5.h: the clock, full screen and the
// ways out of it, the canvas in device pixels, the tab's visibility, the screen's wake lock, a
// lost WebGL context, and the end of the program. The page (data/web/tessavin.html.in) keeps
// only the warning, the button and its messages.
#include "platform.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>
#include <emscripten/html5_webgl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* CANVAS = "#canvas";
// A finger held this long on the static, without moving, ends it: a brush does not.
constexpr double HOLD_TO_END_MS = 1000;
// How far a held finger may wander, in CSS pixels, and still be held.
constexpr long HOLD_SLACK = 10;
// A browser leaves full screen when its tab goes to the background, and says so just before
// the tab is hidden, or once it shows again; a full screen left with the tab shown throughout,
// and still this much later, was left by the user.
constexpr double LEFT_BY_THE_USER_MS = 250;

void (*canvasResized)(int, int) = nullptr;
bool ending = false;
bool inFullScreen = false;
bool hiddenSeen = false;
bool hiddenInFullScreen = false;
long leavingTimer = 0;
long holdTimer = 0;
long heldX = 0;
long heldY = 0;

} // namespace

// What Emscripten lacks, in library_web.js.
extern "C" {
void tessavinHoldScreenOn();
void tessavinLetScreenOff();
void tessavinAskAgainIfReleased();
void tessavinWatchCanvasPixels();
void tessavinStopWatchingCanvas();
}

namespace {

// The end, outside the browser's event handler that asked for it, where Emscripten catches the
// exit: the runtime's end removes GLUT's key listeners from the window, so the page's own keys
// work again.
void finish(void* status) {
    tessavinLetScreenOff();
    tessavinStopWatchingCanvas();
    if (inFullScreen) {
        emscripten_exit_fullscreen();
    }
    emscripten_force_exit(static_cast<int>(reinterpret_cast<std::intptr_t>(status)));
}

void leftByTheUser(void*) {
    leavingTimer = 0;
    endProgram(0);
}

EM_BOOL fullScreenChanged(int, const EmscriptenFullscreenChangeEvent* change, void*) {
    if (change->isFullscreen) {
        inFullScreen = true;
        hiddenInFullScreen = false;
    } else if (inFullScreen) {
        // Escape or a remote's Back, which the browser takes before the page sees a key, ends
        // the static; a tab sent to the background does not, and the static goes on there.
        inFullScreen = false;
        if (!hiddenInFullScreen) {
            leavingTimer = emscripten_set_timeout(leftByTheUser, LEFT_BY_THE_USER_MS, nullptr);
        }
    }
    return EM_FALSE;
}

EM_BOOL visibilityChanged(int, const EmscriptenVisibilityChangeEvent* visibility, void*) {
    if (visibility->hidden) {
        hiddenSeen = true;
        hiddenInFullScreen = inFullScreen;
        if (leavingTimer != 0) {
            emscripten_clear_timeout(leavingTimer);
            leavingTimer = 0;
        }
    } else if (!ending) {
        // The browser let the lock go with the tab; the static still runs.
        tessavinAskAgainIfReleased();
    }
    return EM_FALSE;
}

void heldLongEnough(void*) {
    holdTimer = 0;
    endProgram(0);
}

void letGo() {
    if (holdTimer != 0) {
        emscripten_clear_timeout(holdTimer);
        holdTimer = 0;
    }
}

// One finger held still on the static ends it; a second finger, a move or a lift does not.
EM_BOOL touched(int type, const EmscriptenTouchEvent* touch, void*) {
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART && touch->numTouches == 1) {
        letGo();
        heldX = touch->touches[0].clientX;
        heldY = touch->touches[0].clientY;
        holdTimer = emscripten_set_timeout(heldLongEnough, HOLD_TO_END_MS, nullptr);
    } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE && touch->numTouches == 1) {
        if (std::abs(touch->touches[0].clientX - heldX) > HOLD_SLACK ||
            std::abs(touch->touches[0].clientY - heldY) > HOLD_SLACK) {
            letGo();
        }
    } else {
        letGo();
    }
    // No selection, no context menu, no scrolling under the static.
    return EM_TRUE;
}

EM_BOOL contextLost(int, const void*, void*) {
    std::fputs("The browser took the page's WebGL away (a GPU reset, or it needed the memory); "
               "start the static again.\n",
               stderr);
    endProgram(1);
    return EM_FALSE;
}

} // namespace

// The canvas's size in device pixels, as the page's layout and pixel ratio give it.
extern "C" EMSCRIPTEN_KEEPALIVE void tessavinCanvasResized(int width, int height) {
    int now[2] = {0, 0};
    emscripten_get_canvas_element_size(CANVAS, &now[0], &now[1]);
    if (ending || width <= 0 || height <= 0 || (now[0] == width && now[1] == height)) {
        return;
    }
    emscripten_set_canvas_element_size(CANVAS, width, height);
    if (canvasResized != nullptr) {
        canvasResized(width, height);
    }
}

std::uint32_t currentTick() {
    // Milliseconds since the page began, wrapping as every platform's tick does.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

// A page's display is its WebGL context: one the browser takes away ends the program, saying so.
void watchDisplayConnection() {
    emscripten_set_webglcontextlost_callback(CANVAS, nullptr, EM_FALSE, contextLost);
}

void settleAllocator() {}

void prepareDesktop() {}

// The canvas is laid out by the page; the program asks for no position.
bool desktopPlacesWindows() {
    return true;
}

// From the user's gesture, which started the program: the canvas full screen, where the
// browser grants it. Where the browser has no element full screen (a phone's), the page's
// layout already has the canvas over the whole window: Emscripten's soft full screen would
// only size it again, to the window's width in whole CSS pixels, which at a fractional ratio
// is a device pixel wider than the window. Either way a finger held on it ends it.
bool takeFullScreen() {
    // No style of Emscripten's on the canvas: the page lays it out, the program sizes its
    // pixels from its device-pixel box, and the page keeps them unsmoothed.
    EmscriptenFullscreenStrategy strategy{};
    strategy.scaleMode = EMSCRIPTEN_FULLSCREEN_SCALE_DEFAULT;
    strategy.canvasResolutionScaleMode = EMSCRIPTEN_FULLSCREEN_CANVAS_SCALE_NONE;
    strategy.filteringMode = EMSCRIPTEN_FULLSCREEN_FILTERING_DEFAULT;
    emscripten_set_fullscreenchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE,
                                             fullScreenChanged);
    emscripten_request_fullscreen_strategy(CANVAS, EM_FALSE, &strategy);
    emscripten_set_touchstart_callback(CANVAS, nullptr, EM_FALSE, touched);
    emscripten_set_touchmove_callback(CANVAS, nullptr, EM_FALSE, touched);
    emscripten_set_touchend_callback(CANVAS, nullptr, EM_FALSE, touched);
    emscripten_set_touchcancel_callback(CANVAS, nullptr, EM_FALSE, touched);
    return true;
}

void endWithoutWindow() {
    std::fputs("This browser gives the page no WebGL, which the static needs.\n", stderr);
    tessavinLetScreenOff();
    emscripten_force_exit(1);
}

bool followScreenSize(void (*resized)(int, int)) {
    canvasResized = resized;
    tessavinWatchCanvasPixels();
    return false;
}

void fitWindowToScreen() {}

bool platformPacesFrames() {
    return true;
}

bool hiddenSinceLastAsked() {
    EmscriptenVisibilityChangeEvent visibility{};
    const bool hiddenNow =
        emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS &&
        visibility.hidden;
    const bool seen = hiddenSeen || hiddenNow;
    hiddenSeen = hiddenNow;
    return seen;
}

void holdSessionAwake() {
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, visibilityChanged);
    tessavinHoldScreenOn();
}

void endProgram(int status) {
    if (ending) {
        return;
    }
    ending = true;
    letGo();
    emscripten_set_timeout(finish, 0, reinterpret_cast<void*>(static_cast<std::intptr_t>(status)));
}
