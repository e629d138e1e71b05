// The rate arithmetic and its title text, apart from any clock or window.
#include "framerate.h"

#include <cmath>
#include <cstdio>

double frameRate(ReportSample previous, ReportSample now) {
    const std::uint32_t frames = now.frames - previous.frames;
    const std::uint32_t elapsed = now.tick - previous.tick;
    return frames * 1000.0 / elapsed;
}

void formatFrameRate(double rate, char (&text)[TITLE_TEXT_SIZE]) {
    // A double lies exactly halfway between two tenths only when four times it is an odd
    // integer (0.25, 0.75, 1.25, ...). The C library may round those to even; one step
    // outwards makes every library round them away from zero, and moves no other value
    // across a rounding boundary.
    const double quarters = rate * 4.0;
    if (quarters == std::floor(quarters) && std::fmod(std::fabs(quarters), 2.0) == 1.0) {
        rate = std::nextafter(rate, std::copysign(INFINITY, rate));
    }
    std::snprintf(text, TITLE_TEXT_SIZE, "%3.1f FPS", rate);
}
