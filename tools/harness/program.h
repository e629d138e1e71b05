// The program under test: where it is, how it is started (directly, or through an emulator or
// wine), and what its title says.
#pragma once

#include "process.h"
#include "x_servers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace session {

// The rate in a title of the form "N.N FPS" (digits, a point, one digit), or nothing.
std::optional<double> frameRateInTitle(const std::string& title);

// The built program under test: $TESSAVIN_PROGRAM, else the one this build made.
std::string programPath();

// The program with extra arguments and environment, through the command in $TESSAVIN_LAUNCHER
// when that is set (an emulator, say: its words are split on blanks).
std::unique_ptr<Process> launchProgram(const std::vector<std::string>& arguments,
                                       const Environment& environment);

// The program on `display` with extra arguments and environment.
std::unique_ptr<Process> startProgram(const VirtualDisplay& display,
                                      const std::vector<std::string>& arguments = {},
                                      Environment environment = {});

} // namespace session
