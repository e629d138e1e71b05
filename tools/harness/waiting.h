// Waiting for a helper process (a server, a desktop) to be ready, and what to say when it is
// not: private to the harness.
#pragma once

#include "process.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace session {

// The end of a log, where a failure to start shows; mutter's log under X is long.
inline std::string lastLines(const std::string& text, int count) {
    auto start = text.size();
    // A final newline ends the last line rather than starting another.
    if (start > 0 && text[start - 1] == '\n') {
        --start;
    }
    for (int seen = 0; start > 0; --start) {
        if (text[start - 1] == '\n' && ++seen == count) {
            break;
        }
    }
    return text.substr(start);
}

// Waits for a desktop's process to be ready; throws with the end of its stderr when it ends
// first or takes longer than `patience`.
template <typename Ready>
inline void waitUntil(Ready ready, Process& process, const std::string& what,
                      std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    bool isReady = false;
    pollUntil(patience, std::chrono::milliseconds(50), [&] {
        isReady = ready();
        return isReady || !process.running();
    });
    if (!isReady) {
        throw std::runtime_error(what +
                                 " did not come up: " + lastLines(process.standardError(), 20));
    }
}

} // namespace session
