// Waiting on a state: one deadline for a whole wait, a polling loop that waits until a state
// holds, and one that checks that a state goes on holding; the helpers and tests share them.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace tessavin {

// A moment by which a wait must be over, passed down so that the steps of one wait share it
// rather than each taking a timeout of its own.
class Deadline {
  public:
    using Clock = std::chrono::steady_clock;
    explicit Deadline(std::chrono::milliseconds within) : end_(Clock::now() + within) {}
    bool passed() const { return Clock::now() >= end_; }
    // What is left of it, never below zero.
    std::chrono::milliseconds left() const {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()));
    }

  private:
    Clock::time_point end_;
};

// Checks `condition` every `step` until it holds (true) or the deadline has passed (false); it
// is checked once more at the deadline, so a state that arrives late still counts.
template <typename Condition>
bool pollUntil(const Deadline& deadline, std::chrono::milliseconds step, Condition condition) {
    while (!condition()) {
        if (deadline.passed()) {
            return false;
        }
        std::this_thread::sleep_for(std::min(step, deadline.left()));
    }
    return true;
}

template <typename Condition>
bool pollUntil(std::chrono::milliseconds timeout, std::chrono::milliseconds step,
               Condition condition) {
    return pollUntil(Deadline(timeout), step, condition);
}

// Checks `condition` every `step` for `period`, and once more at its end: true when it held
// every time, false as soon as it does not.
template <typename Condition>
bool holdsFor(std::chrono::milliseconds period, std::chrono::milliseconds step,
              Condition condition) {
    const Deadline end(period);
    for (;;) {
        const bool last = end.passed();
        if (!condition()) {
            return false;
        }
        if (last) {
            return true;
        }
        std::this_thread::sleep_for(std::min(step, end.left()));
    }
}

} // namespace tessavin
