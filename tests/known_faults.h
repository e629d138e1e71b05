// Faults of other programs than Tessavin (compositors, window managers) that the tests meet:
// each told by what it does and named with the version that does it, so that a test can say so
// and still check everything else. A version that mends the fault passes the test.
#pragma once

#include "harness.h"
#include "xprobe.h"

#include <functional>
#include <optional>
#include <string>

// A fault of the compositor's own, seen with other full-screen X programs too: named, so that
// the test can say so and still check everything else.
std::optional<std::string> westonPlacementFault(const harness::Desktop& desktop,
                                                const xprobe::Geometry& g, int width, int height);

// The same Weston fault where the window does come to the origin: Weston draws its panel over
// the top of it all the same. Judged by what its output shows: `panelShare()`, the share of the
// pixels in its top `panelHeight` rows that are the window's picture (read on Weston alone), is
// below 1; a Weston that shows the window over its panel passes.
std::optional<std::string> westonPanelFault(const harness::Desktop& desktop,
                                            const std::function<double()>& panelShare,
                                            int panelHeight);

// A fault of freeglut's Windows port, seen under wine: it takes the environment's DISPLAY,
// which wine itself needs for its X connection, for a Windows display name, and says that
// CreateDC failed. The program now leaves DISPLAY out before the toolkit reads it; named when
// `error` (the program's stderr) holds that warning and nothing else, so that a test can say
// the fault is back.
std::optional<std::string> freeglutWindowsDisplayFault(const std::string& error);

// A fault of mutter's own, told by mutter's log: named, so that the test can say so and still
// check everything else. mutter 44 and later frame an X window through a client of their own,
// and once the frame comes they move the window to where its program created it, as a first
// request would; a window that mutter had placed before then loses that place. The program
// creates its window at -1,-1, so it then goes full-screen on the monitor there.
std::optional<std::string> mutterFramePlacementFault(const harness::Desktop& desktop,
                                                     xprobe::Window window,
                                                     const xprobe::Connection::Monitor& chosen,
                                                     const xprobe::Geometry& shown);

// A fault of wine's X11 driver: it shows no OpenGL drawing in a child window, so that a
// screensaver's preview in the Screen Saver Settings box cannot show. Named when
// `referenceShown` is false, that is when a child window of the suite's own preview host,
// cleared to grey with OpenGL on every frame, does not show grey; `wine` is the wine that ran it.
std::optional<std::string> wineChildOpenGlFault(bool referenceShown, const std::string& wine);

// A fault of wine's X11 driver: it shows a window that covers the whole virtual screen of two
// monitors on its first monitor alone, though Windows' own rectangle of it spans both, so that
// a full-screen saver can cover only that one. Named when `referenceCovered` is false, that is
// when a plain white window of the suite's own preview host, made over the virtual screen as
// the saver makes its own, does not show white over every monitor; `wine` is the wine that ran
// it.
std::optional<std::string> wineVirtualScreenFault(bool referenceCovered, const std::string& wine);
