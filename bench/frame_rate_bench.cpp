// Frame rate of the program against the ceiling programs on Xvfb, read from their own title
// reports, alternating A B C A B C; also time to the first frame and peak resident memory, and
// the first frame with no session bus, a live one and a hung one.
// First it runs the in-place fill benchmark on the same screen and relays its table.
#include "harness.h"
#include "statistics.h"
#include "xprobe.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Measurement {
    double framesPerSecond = 0;
    double firstFrameMs = 0;
    long peakResidentKiB = 0;
};

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// Every pixel an even grey, and not all of them black as a window is before it is drawn.
bool showsGreys(const xprobe::Capture& patch) {
    bool drawn = false;
    for (const std::uint32_t pixel : patch.pixels) {
        const std::uint32_t grey = pixel & 0xFFu;
        if (pixel != 0x010101u * grey || grey % 2 != 0) {
            return false;
        }
        drawn = drawn || grey != 0;
    }
    return drawn;
}

struct Settings {
    int runs = 5;
    int reports = 4;
    int width = 1024;
    int height = 768;
    int inPlaceRefreshes = 300;
    // Runs of the program with no session bus, a live one and a hung one, each in turn; 0: none.
    int sessionRuns = 5;
    // A command that runs the programs (wine for .exe files, say), its words split on blanks;
    // empty: run them directly.
    std::string launcher;
};

std::unique_ptr<harness::Process> launch(const Settings& settings, const std::string& path,
                                         const std::vector<std::string>& arguments,
                                         const harness::XServer& display,
                                         harness::Environment environment = {}) {
    environment["DISPLAY"] = display.name();
    // The driver's own thread count, as users have it: the harness gives the suite's
    // processes one llvmpipe thread each, unless the run sets a count.
    harness::keepDriverThreadCount(environment);
    return harness::Launcher{harness::Launcher::words(settings.launcher), path}.start(arguments,
                                                                                      environment);
}

// The in-place fill program prints its own table and ends by itself.
void relayInPlaceFill(const Settings& settings) {
    harness::Xvfb display(settings.width, settings.height);
    auto program = launch(settings, TESSAVIN_IN_PLACE_FILL_PATH,
                          {"--refreshes", std::to_string(settings.inPlaceRefreshes)}, display);
    const auto ending = program->waitFor(300s);
    if (!ending || !ending->exited || ending->status != 0) {
        throw std::runtime_error("the in-place fill benchmark failed: " + program->standardError());
    }
    std::fputs(program->standardOutput().c_str(), stdout);
}

// One run: the first report covers start-up and is dropped; the rest are averaged.
Measurement measure(const Settings& settings, const std::string& path,
                    const harness::Environment& environment = {}) {
    const int reports = settings.reports;
    harness::Xvfb display(settings.width, settings.height);
    const auto started = Clock::now();
    auto launched = launch(settings, path, {}, display, environment);
    harness::Process& program = *launched;
    xprobe::Connection x(display.name());
    const xprobe::Window window = x.waitForTitledWindow(30s);
    if (window == 0) {
        throw std::runtime_error(path + " showed no window: " + program.standardError());
    }
    x.watchTitle(window);
    Measurement result;
    // The first frame has come when the bottom-left corner shows greys: a small patch, so
    // that reading it takes far less than a frame even on a 4K screen. Read back to back.
    const bool drawn = harness::pollUntil(10s, 0ms, [&] {
        const auto geometry = x.geometry(window);
        const xprobe::Capture patch = x.captureWindow(window, 0, geometry.height - 32, 32, 32);
        return geometry.width == settings.width && showsGreys(patch);
    });
    if (!drawn) {
        throw std::runtime_error(path + " showed no picture");
    }
    result.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::vector<double> rates;
    for (int i = 0; i < reports; ++i) {
        const auto title = x.waitForTitleChange(window, 10s);
        const auto rate = title ? harness::frameRateInTitle(*title) : std::nullopt;
        if (!rate) {
            throw std::runtime_error(path + " gave no frame-rate report");
        }
        if (i > 0) {
            rates.push_back(*rate);
        }
    }
    result.peakResidentKiB = peakResidentKiB(program.pid());
    x.pressKey(XK_Escape);
    program.waitFor(5s);
    double sum = 0;
    for (const double r : rates) {
        sum += r;
    }
    result.framesPerSecond = sum / static_cast<double>(rates.size());
    return result;
}

// The programs measured, in the order of each run.
struct Contender {
    const char* name;
    std::string path;
};

// The options, with their defaults as `settings` and `contenders` hold them.
void printHelp(std::FILE* out, const Settings& settings, const std::vector<Contender>& contenders) {
    std::fprintf(out,
                 "usage: frame_rate_bench [OPTION VALUE]...\n"
                 "Measures the program's frame rate against its ceilings on Xvfb, A B C A B C.\n"
                 "  --runs N                runs of each program (default %d)\n"
                 "  --reports N             title reports read in each run, the first dropped"
                 " (default %d, at least 2)\n"
                 "  --size WxH              the screen (default %dx%d)\n"
                 "  --in-place-refreshes N  refreshes of the in-place fill benchmark first; 0: none"
                 " (default %d)\n"
                 "  --session-runs N        runs with no session bus, a live one and a hung one;"
                 " 0: none (default %d)\n"
                 "  --launcher COMMAND      what runs the programs, such as wine (default: none)\n"
                 "  --program PATH          (default %s)\n"
                 "  --ceiling PATH          (default %s)\n"
                 "  --upload-ceiling PATH   (default %s)\n",
                 settings.runs, settings.reports, settings.width, settings.height,
                 settings.inPlaceRefreshes, settings.sessionRuns, contenders[0].path.c_str(),
                 contenders[1].path.c_str(), contenders[2].path.c_str());
}

// Reads the options into `settings` and `contenders`; false, after the usage, when they are not
// understood. --help prints the usage on stdout and ends the program with 0.
bool readOptions(int argc, char** argv, Settings& settings, std::vector<Contender>& contenders) {
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            printHelp(stdout, settings, contenders);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "frame_rate_bench: %s needs a value\n", option.c_str());
            return false;
        }
        const std::string value = argv[i + 1];
        if (option == "--runs") {
            settings.runs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--reports") {
            settings.reports = std::max(2, std::atoi(value.c_str()));
        } else if (option == "--size" &&
                   std::sscanf(value.c_str(), "%dx%d", &settings.width, &settings.height) == 2) {
        } else if (option == "--in-place-refreshes") {
            settings.inPlaceRefreshes = std::max(0, std::atoi(value.c_str()));
        } else if (option == "--session-runs") {
            settings.sessionRuns = std::max(0, std::atoi(value.c_str()));
        } else if (option == "--launcher") {
            settings.launcher = value;
        } else if (option == "--program") {
            contenders[0].path = value;
        } else if (option == "--ceiling") {
            contenders[1].path = value;
        } else if (option == "--upload-ceiling") {
            contenders[2].path = value;
        } else {
            std::fprintf(stderr, "frame_rate_bench: %s is not understood\n", option.c_str());
            printHelp(stderr, settings, contenders);
            return false;
        }
    }
    return true;
}

// Each contender's figures over the runs, and the program's ratios to the two ceilings.
struct Results {
    std::vector<double> fps[3];
    std::vector<double> first[3];
    std::vector<double> memory[3];
    std::vector<double> ratio;       // program / ceiling, per run
    std::vector<double> uploadRatio; // program / upload-ceiling, per run
};

// The runs, A B C A B C, printed as a table as they go.
Results measureAll(const Settings& settings, const std::vector<Contender>& contenders) {
    Results results;
    std::printf("frame rate at %d x %d%s%s:\n", settings.width, settings.height,
                settings.launcher.empty() ? "" : " through ", settings.launcher.c_str());
    std::printf("%-4s", "run");
    for (const Contender& contender : contenders) {
        std::printf(" %16s fps %8s ms KiB", contender.name, "1st");
    }
    std::printf("\n");
    for (int run = 1; run <= settings.runs; ++run) {
        Measurement m[3];
        std::printf("%-4d", run);
        for (std::size_t which = 0; which < 3; ++which) {
            m[which] = measure(settings, contenders[which].path);
            results.fps[which].push_back(m[which].framesPerSecond);
            results.first[which].push_back(m[which].firstFrameMs);
            results.memory[which].push_back(static_cast<double>(m[which].peakResidentKiB));
            std::printf(" %20.1f %11.0f %7ld", m[which].framesPerSecond, m[which].firstFrameMs,
                        m[which].peakResidentKiB);
            // Each figure as it comes, also through a pipe: a run takes many seconds.
            std::fflush(stdout);
        }
        std::printf("\n");
        std::fflush(stdout);
        results.ratio.push_back(m[0].framesPerSecond / m[1].framesPerSecond);
        results.uploadRatio.push_back(m[0].framesPerSecond / m[2].framesPerSecond);
    }
    return results;
}

void printMedians(const Results& r) {
    std::printf("median frame rate: program %.1f, ceiling %.1f, upload-ceiling %.1f\n",
                median(r.fps[0]), median(r.fps[1]), median(r.fps[2]));
    std::printf("median ratio, program / ceiling frame rate: %.3f\n", median(r.ratio));
    std::printf("median ratio, program / upload-ceiling frame rate: %.3f\n", median(r.uploadRatio));
    std::printf("median time to first frame: program %.0f ms, ceiling %.0f ms (ratio %.3f)\n",
                median(r.first[0]), median(r.first[1]), median(r.first[0]) / median(r.first[1]));
    std::printf("median peak resident memory: program %.0f KiB, ceiling %.0f KiB (ratio %.3f)\n",
                median(r.memory[0]), median(r.memory[1]),
                median(r.memory[0]) / median(r.memory[1]));
}

// The time to the first frame with no session bus, with a live one and with one whose daemon has
// hung, alternating, so that the differences can be set against the noise between runs of each.
// The live bus is a KDE session's, whose screen locker inside kwin_wayland answers the request;
// the hung one is a bus daemon of its own, stopped once a silent owner of the screen saver's
// name is on it, so that only the daemon's silence is measured.
void compareSessionRequest(const Settings& settings) {
    const auto kde = harness::startDesktop(
        "KdeWayland", {.width = 640, .height = 480, .idle = {.after = std::chrono::minutes(10)}});
    const harness::NoSessionBus noBus;
    harness::Bus hung;
    harness::BusClient silent(hung.address());
    silent.own("org.freedesktop.ScreenSaver");
    hung.stop();
    harness::Environment withHung = noBus.environment();
    withHung["DBUS_SESSION_BUS_ADDRESS"] = hung.address();
    const harness::Environment environments[] = {
        noBus.environment(), {{"DBUS_SESSION_BUS_ADDRESS", kde->busAddress()}}, withHung};
    const char* names[] = {"no bus", "a live bus", "a hung bus"};
    std::vector<double> first[3];
    std::printf("time to first frame, ms, with no session bus, a live one and a hung one:\n");
    for (int run = 1; run <= settings.sessionRuns; ++run) {
        std::printf("%-4d", run);
        for (std::size_t which = 0; which < 3; ++which) {
            first[which].push_back(
                measure(settings, TESSAVIN_PROGRAM_PATH, environments[which]).firstFrameMs);
            std::printf(" %8.0f", first[which].back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const auto spread = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end()) -
               *std::min_element(values.begin(), values.end());
    };
    for (std::size_t which = 0; which < 3; ++which) {
        std::printf("median time to first frame with %s: %.0f ms (spread %.0f ms)\n", names[which],
                    median(first[which]), spread(first[which]));
    }
    hung.resume();
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    // The program, the ceiling, and the ceiling with the program's upload but not its fill.
    std::vector<Contender> contenders = {{"program", TESSAVIN_PROGRAM_PATH},
                                         {"ceiling", TESSAVIN_CEILING_PATH},
                                         {"upload-ceiling", TESSAVIN_UPLOAD_CEILING_PATH}};
    if (!readOptions(argc, argv, settings, contenders)) {
        return 2;
    }
    try {
        if (settings.inPlaceRefreshes > 0) {
            relayInPlaceFill(settings);
        }
        printMedians(measureAll(settings, contenders));
        if (settings.sessionRuns > 0 && settings.launcher.empty()) {
            compareSessionRequest(settings);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "frame_rate_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
