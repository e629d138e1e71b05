// The browser's platform layer: its clock and animation frames, the tab's title, and the end
// and the screen kept on, handed to the page (data/web/tessavin.html.in), which owns what the
// browser decides: full screen, the pointer, the canvas's size in device pixels.
#include "platform.h"

#include <GL/glut.h>
#include <emscripten.h>

#include <cstdint>

namespace {

// Set once the program has ended: the page then shows that, and the tab's title stays.
bool ended = false;

void noFrame() {}

// The page's side, which the page defines (data/web/tessavin.html.in).
EM_JS(void, askToHoldScreenAwake, (), { Module.holdScreenAwake(); });
EM_JS(void, tellPageEnded, (int status), { Module.programEnded(status); });
EM_JS(void, setTabTitle, (const char* title), { document.title = UTF8ToString(title); });

} // namespace

std::uint32_t currentTick() {
    // Milliseconds since the page began, wrapping as every platform's tick does.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

// A page has no display connection of its own to lose, no allocator to tune and no desktop.
void watchDisplayConnection() {}

void settleAllocator() {}

void prepareDesktop() {}

// The canvas is laid out by the page; the program asks for no position.
bool desktopPlacesWindows() {
    return true;
}

// The page follows the viewport and the pixel ratio itself.
bool followScreenSize() {
    return false;
}

void fitWindowToScreen() {}

void holdSessionAwake() {
    askToHoldScreenAwake();
}

bool platformPacesFrames() {
    return true;
}

// The page asks for full screen from the gesture that started the static, on its own terms.
void goFullScreen() {}

void endProgram(int status) {
    ended = true;
    // The frame already asked for draws nothing and asks for no other.
    glutDisplayFunc(noFrame);
    tellPageEnded(status);
}

// Emscripten's GLUT has no title of its own to set: the tab's is the window's.
extern "C" void glutSetWindowTitle(const char* title) {
    if (!ended) {
        setTabTitle(title);
    }
}

// The browser left full screen, which it does on Escape before the page may see the key: the
// program ends as Escape ends it.
extern "C" EMSCRIPTEN_KEEPALIVE void tessavinLeftFullScreen() {
    if (!ended) {
        endProgram(0);
    }
}

// The page's canvas, once it has sized it in device pixels.
extern "C" EMSCRIPTEN_KEEPALIVE void tessavinViewport(int width, int height) {
    glViewport(0, 0, width, height);
}
