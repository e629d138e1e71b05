// The millisecond tick from the monotonic clock, reduced modulo 2^32 so differences wrap.
#include "platform.h"

#include <ctime>

std::uint32_t currentTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(milliseconds);
}
