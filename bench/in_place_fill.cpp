// The texel fill timed where the program runs it: inside the real draw pass of a full-screen
// window, between the bind and the upload, after the driver has drawn and swapped frames.
// Each refresh pass times one candidate in turn (the program's fill, a memset of the buffer,
// every fill path), uploads its texels and draws as the program does; after the given number
// of refreshes of each it prints their medians and exits.
#include "app/app.h"
#include "noise/noise.h"

#include <GL/glut.h>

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

alignas(64) unsigned char noiseTexels[NOISE_TEXEL_COUNT];
std::uint32_t drawCount = 0;
std::size_t refreshesEach = 300;
std::vector<Candidate> candidates;
std::size_t nextCandidate = 0;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void runCandidate(Candidate& candidate, std::uint32_t seed) {
    const auto start = std::chrono::steady_clock::now();
    if (candidate.clearOnly) {
        std::memset(noiseTexels, static_cast<int>(seed & 0xFEu), sizeof noiseTexels);
    } else if (candidate.fill == nullptr) {
        seedRandom(seed);
        fillNoiseTexels(noiseTexels);
    } else {
        candidate.fill(seed, noiseTexels);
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

} // namespace

void setUpNoiseTexture() {
    defineNoiseTexture(noiseTexels);
}

void display() {
    drawFrame();
}

void drawFrame() {
    glLoadIdentity();
    bindNoiseTexture();
    const std::uint32_t pass = drawCount;
    drawCount = pass + 1;
    if (isRefreshPass(pass)) {
        Candidate& candidate = candidates[nextCandidate];
        nextCandidate = (nextCandidate + 1) % candidates.size();
        runCandidate(candidate, refreshSeed(pass));
        uploadNoiseTexels(noiseTexels);
        if (candidates.back().microseconds.size() >= refreshesEach) {
            report();
        }
    }
    drawNoiseStrip();
    glutSwapBuffers();
}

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
    return runTessavin("");
}
