// Application shell: the start-up path shared by every entry point, and the frame counter.
#pragma once

#include <cstdint>

// Idle calls since start-up; wraps at 2^32.
extern std::uint32_t frameCount;

// Runs the program from one command-line string; glutMainLoop never returns.
int runTessavin(const char* commandLine);
