// The program under test: where it is, how it is started, and what its title says.
#include "program.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace harness {

std::optional<double> frameRateInTitle(const std::string& title) {
    const std::string suffix = " FPS";
    if (title.size() < 3 + suffix.size() ||
        title.compare(title.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string number = title.substr(0, title.size() - suffix.size());
    const std::size_t point = number.size() - 2;
    if (number[point] != '.' ||
        !std::all_of(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(point),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        number.back() < '0' || number.back() > '9') {
        return std::nullopt;
    }
    return std::stod(number);
}

std::string programPath() {
    const char* path = std::getenv("TESSAVIN_PROGRAM");
    return path != nullptr && *path != '\0' ? path : TESSAVIN_BUILT_PROGRAM;
}

std::vector<std::string> Launcher::words(const std::string& command) {
    std::istringstream text(command);
    return {std::istream_iterator<std::string>(text), {}};
}

Launcher Launcher::fromEnvironment() {
    const char* launcher = std::getenv("TESSAVIN_LAUNCHER");
    return {words(launcher != nullptr ? launcher : ""), programPath()};
}

std::unique_ptr<Process> Launcher::start(const std::vector<std::string>& arguments,
                                         const Environment& given) const {
    std::vector<std::string> command = through;
    command.push_back(program);
    // Under an emulator a frame takes many times longer to draw: with one llvmpipe thread, the
    // share the harness gives the suite's own processes, a refresh under qemu takes seconds,
    // and with four a frame at 3000 x 2000 misses its report; one per core holds. So a launched
    // program (qemu's, or wine's) keeps the driver's own count, unless the run sets one.
    Environment environment = given;
    if (!through.empty()) {
        keepDriverThreadCount(environment);
    }
    return startCommand(command, arguments, environment);
}

std::unique_ptr<Process> launchProgram(const std::vector<std::string>& arguments,
                                       const Environment& environment) {
    return Launcher::fromEnvironment().start(arguments, environment);
}

std::unique_ptr<Process> startProgram(const XServer& display,
                                      const std::vector<std::string>& arguments,
                                      Environment environment, const Launcher& launcher) {
    environment.emplace("DISPLAY", display.name());
    return launcher.start(arguments, environment);
}

} // namespace harness
