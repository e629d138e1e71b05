// The Windows platform layer: the system's own 32-bit millisecond tick, and a display that
// stays on while the static runs.
#include "platform.h"

#include <windows.h>

#include <cstdlib>

std::uint32_t currentTick() {
    return GetTickCount();
}

// GLUT owns the window's message loop here and ends the program when the window goes.
void watchDisplayConnection() {}

void settleAllocator() {}

void prepareDesktop() {
    // DISPLAY names an X display (one for WSL's X server, say, or wine's own), and means nothing
    // here; the toolkit would take it for a Windows display name, warn that CreateDC failed and
    // read the screen's size from no device.
    _putenv("DISPLAY=");
    SetEnvironmentVariableA("DISPLAY", nullptr);
    // Until the thread ends, which here is the program's end.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
}

// The display request above covers the session too.
void holdSessionAwake() {}

// The desktop places every new window, on the monitor its user works on, and the toolkit's
// full screen covers the monitor the window is on.
bool desktopPlacesWindows() {
    return true;
}

// Left to Windows, which moves windows off a monitor that is unplugged.
bool followScreenSize(void (*)(int, int)) {
    return false;
}

void fitWindowToScreen() {}
