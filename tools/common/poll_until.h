// Waiting on a state: the one polling loop that the helpers and tests share.
#pragma once

#include <chrono>
#include <thread>

namespace tessavin {

// Checks `condition` every `step` until it holds (true) or `timeout` has passed (false); it is
// checked once more at the deadline, so a state that arrives late still counts.
template <typename Condition>
bool pollUntil(std::chrono::milliseconds timeout, std::chrono::milliseconds step,
               Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace tessavin
