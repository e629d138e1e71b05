// The program under test: where it is, how it is started (directly, or through an emulator or
// wine), and what its title says.
#pragma once

#include "process.h"
#include "x_servers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// The rate in a title of the form "N.N FPS" (digits, a point, one digit), or nothing.
std::optional<double> frameRateInTitle(const std::string& title);

// The built program under test: $TESSAVIN_PROGRAM, else the one this build made.
std::string programPath();

// How a program under test is started: directly, or through a command that runs it (an emulator
// for another CPU, wine for the Windows build). The harness, the test fixture and the benchmarks
// all start programs through one.
struct Launcher {
    // The command's words before the program; empty: the program runs directly.
    std::vector<std::string> through;
    std::string program;

    // The program under test, through the words of $TESSAVIN_LAUNCHER where that is set.
    static Launcher fromEnvironment();
    // A command line's words, split on blanks, as $TESSAVIN_LAUNCHER is.
    static std::vector<std::string> words(const std::string& command);

    std::unique_ptr<Process> start(const std::vector<std::string>& arguments,
                                   const Environment& environment) const;
};

// The program under test with extra arguments and environment, as Launcher::fromEnvironment
// starts it.
std::unique_ptr<Process> launchProgram(const std::vector<std::string>& arguments,
                                       const Environment& environment);

// The program on `display` with extra arguments and environment, started by `launcher`.
std::unique_ptr<Process> startProgram(const XServer& display,
                                      const std::vector<std::string>& arguments = {},
                                      Environment environment = {},
                                      const Launcher& launcher = Launcher::fromEnvironment());

} // namespace harness
