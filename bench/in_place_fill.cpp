// The texel fill timed where the program runs it: inside the real draw pass of a full-screen
// window, between the bind and the upload, after the driver has drawn and swapped frames.
// Each refresh pass times one candidate in turn (the program's fill, a memset of the buffer,
// every fill path), uploads its texels and draws as the program does; after the given number
// of refreshes of each it prints their medians and exits.
#include "app/app.h"
#include "noise/noise.h"
#include "statistics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Candidate {
    std::string name;
    TexelFillFunction fill; // null: the program's own fillNoiseTexels
    bool clearOnly = false; // the memset floor
    std::vector<double> microseconds;
};

std::size_t refreshesEach = 300;
std::vector<Candidate> candidates;
std::size_t nextCandidate = 0;

void runCandidate(Candidate& candidate, std::uint32_t seed, unsigned char* texels) {
    const auto start = std::chrono::steady_clock::now();
    if (candidate.clearOnly) {
        std::memset(texels, static_cast<int>(seed & 0xFEu), NOISE_TEXEL_COUNT);
    } else if (candidate.fill == nullptr) {
        seedRandom(seed);
        fillNoiseTexels(texels);
    } else {
        candidate.fill(seed, texels);
    }
    const auto end = std::chrono::steady_clock::now();
    candidate.microseconds.push_back(
        std::chrono::duration<double, std::micro>(end - start).count());
}

[[noreturn]] void report() {
    const double floor = median(candidates[1].microseconds);
    std::printf("in-place fill, medians of %zu refreshes each, inside the draw pass:\n",
                refreshesEach);
    for (const Candidate& candidate : candidates) {
        const double m = median(candidate.microseconds);
        std::printf("  %-18s %9.2f us  %6.2fx memset\n", candidate.name.c_str(), m, m / floor);
    }
    std::fflush(stdout);
    std::exit(0);
}

// Each refresh times the next candidate; the pass then uploads and draws its texels as the
// program's would. Once every candidate has its refreshes, the next refresh reports.
bool timeNextCandidate(std::uint32_t seed, unsigned char* texels) {
    if (candidates.back().microseconds.size() >= refreshesEach) {
        report();
    }
    Candidate& candidate = candidates[nextCandidate];
    nextCandidate = (nextCandidate + 1) % candidates.size();
    runCandidate(candidate, seed, texels);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--refreshes") == 0) {
        refreshesEach = static_cast<std::size_t>(std::max(1, std::atoi(argv[2])));
    } else if (argc != 1) {
        std::fputs("usage: in_place_fill [--refreshes N]\n", stderr);
        return 2;
    }
    candidates.push_back({"program", nullptr, false, {}});
    candidates.push_back({"memset", nullptr, true, {}});
    for (const TexelFillPath& path : texelFillPaths()) {
        if (path.fill != nullptr) {
            candidates.push_back({std::string("path:") + path.name, path.fill, false, {}});
        }
    }
    return runTessavin("", DrawPassHooks{nullptr, timeNextCandidate});
}
