// Application shell: the start-up path shared by every entry point, and the frame counter.
#pragma once

#include "noise/draw.h"

#include <cstdint>

// Idle calls since start-up; wraps at 2^32.
extern std::uint32_t frameCount;

// Runs a program from one command-line string with its draw-pass hooks, as each program's entry
// point hands them over; glutMainLoop never returns.
int runTessavin(const char* commandLine, const DrawPassHooks& hooks);

// The same from an argument vector, joined as the entry points on such systems do.
int runTessavin(int argc, char* argv[], const DrawPassHooks& hooks);
