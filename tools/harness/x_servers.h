// Private X servers for tests: an Xvfb of a given size, and Xorg's dummy driver for a desk of
// several monitors.
#pragma once

#include "process.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace session {

// An X server of its own on a free display number, killed when this goes: an Xvfb with one
// screen of the given size.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(int width = 1024, int height = 768, int depth = 24);
    virtual ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }
    void kill();

  protected:
    // Starts a server `command` that takes "-displayfd N" and reports its display number there.
    explicit VirtualDisplay(const std::vector<std::string>& command);

  private:
    void start(std::vector<std::string> command);
    pid_t pid_ = -1;
    std::string name_;
};

// Xorg with its dummy video driver: a screen shown on RandR outputs DUMMY0 to DUMMY15, of which
// DUMMY0 starts at 1024 x 768, as a desk's monitors are. Xorg needs root to start here.
class DummyXorg : public VirtualDisplay {
  public:
    DummyXorg();
    ~DummyXorg() override;

  private:
    explicit DummyXorg(std::string folder);
    std::string folder_;
};

// Runs a command on `display` to its end; throws with its stderr when it fails.
void runOn(const std::string& display, const std::vector<std::string>& command);

} // namespace session
