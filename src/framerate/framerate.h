// Frame-rate arithmetic, GL-free: the rate between two samples and the title's text.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned int REPORT_INTERVAL_MS = 3000;
constexpr std::size_t TITLE_TEXT_SIZE = 32;

// The frame counter and the millisecond tick at one moment; both wrap at 2^32.
struct ReportSample {
    std::uint32_t frames;
    std::uint32_t tick;
};

// Frames per second from `previous` to `now`, with both differences taken modulo 2^32.
double frameRate(ReportSample previous, ReportSample now);

// "%3.1f FPS", except that a rate exactly halfway between two tenths rounds away from zero.
void formatFrameRate(double rate, char (&text)[TITLE_TEXT_SIZE]);
