// Frame-rate report, GLUT side: every three seconds, the rate since the last report goes into
// the window title.
#pragma once

// Starts the report's timer; call once the window exists.
void armFrameRateReport();
