// The program's fill timed with a plain clock, so that it runs wherever the program's core
// builds: natively, and as WebAssembly under Node.js, to set the page's fill beside the
// program's. Prints the median time of one fill over RUNS runs of FILLS fills each.
// usage: fill_timing [FILLS [RUNS]]
#include "noise/noise.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int fills = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::vector<unsigned char> texels(NOISE_TEXEL_COUNT);
    std::vector<double> perFill;
    std::uint32_t seed = 1;
    unsigned checksum = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int fill = 0; fill < fills; ++fill) {
            seedRandom(seed);
            fillNoiseTexels(texels.data());
            checksum += texels[static_cast<std::size_t>(fill) % texels.size()];
            seed += REGENERATION_PERIOD;
        }
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        perFill.push_back(took.count() / fills);
    }
    std::sort(perFill.begin(), perFill.end());
    // The checksum keeps the fills from being optimised away.
    std::printf("fill: %.1f us median over %d runs of %d fills (checksum %u)\n",
                perFill[perFill.size() / 2], runs, fills, checksum);
    return 0;
}
