// Each desktop kind's factory and availability check, defined in its desktop_<kind>.cpp and
// declared once here, which both that file and the table in desktops.cpp include, so that the
// compiler holds each definition to the table's use.
#pragma once

#include "desktops.h"

#include <optional>
#include <string>

namespace harness {

DesktopFactory startBareX, startOpenbox, startI3, startGnomeShellX11;
DesktopFactory startWeston, startGnomeShellWayland, startKwinWayland, startLabwc, startCage;
std::optional<std::string> gnomeShellX11Unavailable(), kwinUnavailable(), labwcUnavailable(),
    cageUnavailable();

} // namespace harness
