// What a Wayland compositor itself shows, read through the interface its own users' screenshot
// tools use (wlroots' screencopy, kwin's ScreenShot2, Weston's screenshooter), one way for each
// desktop, chosen as it starts.
#pragma once

#include "process.h"
#include "xprobe.h"

#include <string>

namespace harness {

class OutputReader {
  public:
    virtual ~OutputReader() = default;
    // Everything its outputs show, in their own pixels, as the compositor composed it last;
    // throws std::runtime_error, saying why, when it cannot be read.
    virtual xprobe::Capture read() = 0;
};

// A binary PPM (P6, 8 bits a channel), as grim and QEMU's screendump write one; throws
// std::runtime_error when `bytes` is no such image.
xprobe::Capture fromPpm(const std::string& bytes);

// A PNG file, as Weston's screenshooter writes one; throws std::runtime_error when it cannot be
// read.
xprobe::Capture fromPngFile(const std::string& path);

// grim, through wlroots' screencopy, as a client with `environment` (waylandClient()).
class GrimReader : public OutputReader {
  public:
    explicit GrimReader(Environment environment) : environment_(std::move(environment)) {}
    xprobe::Capture read() override;

  private:
    Environment environment_;
};

} // namespace harness
