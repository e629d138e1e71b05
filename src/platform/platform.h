// What the program takes from the operating system beyond GLUT: a millisecond tick.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock, wrapping at 2^32.
std::uint32_t currentTick();

// Ends the program with a one-line message and status 1 when the connection to the display is
// lost, instead of leaving it to exit-time clean-up that talks to the dead server.
void watchDisplayConnection();

// Keeps the resident memory of a long run flat by having the C library return large freed
// blocks to the system. A no-op where there is nothing to tune.
void settleAllocator();
