// What the program takes from the operating system beyond GLUT: a millisecond tick.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock, wrapping at 2^32.
std::uint32_t currentTick();

// Ends the program with a one-line message and status 1 when the connection to the display is
// lost, instead of leaving it to exit-time clean-up that talks to the dead server.
void watchDisplayConnection();
