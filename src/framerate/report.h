// Frame-rate report, GLUT side: every three seconds, the rate since the last report goes into
// the window title.
#pragma once

#include <cstdint>

// Starts the report's timer; call once the window exists. `frames` is the counter the report
// reads, which its owner goes on counting.
void armFrameRateReport(const std::uint32_t& frames);
