// What the program takes from the operating system beyond GLUT: a millisecond tick.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock, wrapping at 2^32.
std::uint32_t currentTick();
