// The serial reference fill against the program's fill, with the speed-up as a ratio.
// "fill/path:serial" is the definition written as a tight loop, the fair baseline.
#include "noise/noise.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> texels(NOISE_TEXEL_COUNT);

// Through the public generator, one call per texel.
void nextRandomFill(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        seedRandom(seed);
        for (unsigned char& texel : texels) {
            texel = noiseTexel(nextRandom());
        }
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
        seed += REGENERATION_PERIOD;
    }
}

void programFill(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        seedRandom(seed);
        fillNoiseTexels(texels.data());
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
        seed += REGENERATION_PERIOD;
    }
}

void pathFill(benchmark::State& state, TexelFillFunction fill) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fill(seed, texels.data()));
        benchmark::ClobberMemory();
        seed += REGENERATION_PERIOD;
    }
}

// Whether a run ended in an error: Google Benchmark before 1.8 says so in `error_occurred`,
// from 1.8 on in `skipped`.
template <typename Run>
auto endedInError(const Run& run, int) -> decltype(static_cast<bool>(run.error_occurred)) {
    return run.error_occurred;
}
template <typename Run> bool endedInError(const Run& run, long) {
    return run.skipped != decltype(run.skipped){};
}

// Keeps each benchmark's time per iteration so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !endedInError(run, 0)) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("fill/nextRandom-calls", nextRandomFill);
    benchmark::RegisterBenchmark("fill/program", programFill);
    for (const TexelFillPath& path : texelFillPaths()) {
        if (path.fill != nullptr) {
            benchmark::RegisterBenchmark((std::string("fill/path:") + path.name).c_str(), pathFill,
                                         path.fill);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto serial = reporter.times.find("fill/path:serial");
    const auto program = reporter.times.find("fill/program");
    if (serial != reporter.times.end() && program != reporter.times.end() && program->second > 0) {
        std::printf("fill speed-up, serial / program: %.1fx\n", serial->second / program->second);
    }
    benchmark::Shutdown();
    return 0;
}
