// The Windows platform layer: the system's own 32-bit millisecond tick.
#include "platform.h"

#include <windows.h>

std::uint32_t currentTick() {
    return GetTickCount();
}

// GLUT owns the window's message loop here and ends the program when the window goes.
void watchDisplayConnection() {}

void settleAllocator() {}
