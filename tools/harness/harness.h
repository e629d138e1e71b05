// The test harness in one include: child processes, X servers, session buses, the program
// under test and the desktops it runs on.
#pragma once

#include "bus.h"
#include "desktops.h"
#include "process.h"
#include "program.h"
#include "x_servers.h"
