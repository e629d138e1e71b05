// Private X servers for tests: an Xvfb of a given size, and Xorg's dummy driver for a desk of
// several monitors.
#pragma once

#include "process.h"

#include <memory>
#include <string>
#include <vector>

namespace harness {

// An X server of its own on a free display number, killed when this goes.
class XServer {
  public:
    virtual ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& name() const { return name_; }
    // Ends the server as a crash would: every connection to it goes at once.
    void kill();

    // The harness's servers take display numbers from FIRST_DISPLAY on. Compositors start
    // their Xwayland on the first free number from 0, and wlroots' gives up after 32; the
    // numbers are the kernel's abstract socket names, one set for every root on the machine,
    // which the suite's stages side by side share.
    static constexpr int FIRST_DISPLAY = 100;
    static constexpr int DISPLAY_NUMBERS = 900;

  protected:
    // Starts a server `command` that takes a display ":N" and "-displayfd N", on a free
    // number; `log` reads what it has logged, for the message when it does not start.
    XServer(const std::vector<std::string>& command, const std::string& log = "");

  private:
    // Starts it on display `number`; false where another server has that number.
    bool start(std::vector<std::string> command, int number, const std::string& log);
    std::unique_ptr<Process> server_;
    std::string name_;
};

// Xvfb with one screen of the given size.
class Xvfb : public XServer {
  public:
    explicit Xvfb(int width = 1024, int height = 768, int depth = 24);
};

// Xorg with its dummy video driver: a screen shown on RandR outputs DUMMY0 to DUMMY15, of which
// DUMMY0 starts at 1024 x 768, as a desk's monitors are. Xorg needs root to start here.
// The dummy server's configuration and log, in a folder made before the server starts and
// removed after it has ended: a base of DummyXorg's, ahead of XServer.
struct DummyXorgFolder {
    DummyXorgFolder();
    TemporaryFolder folder{"tessavin-xorg"};
};

class DummyXorg : private DummyXorgFolder, public XServer {
  public:
    DummyXorg();
};

// Runs a command on `display` to its end; throws with its stderr when it fails.
void runOn(const std::string& display, const std::vector<std::string>& command);

// The dummy driver's two monitors of 1024 x 768 side by side, DUMMY1 right of DUMMY0; xrandr
// grows the screen to hold both.
std::unique_ptr<XServer> twoDummyMonitors();

} // namespace harness
