// picture_probe: names the refresh whose picture a PNG of the whole static shows, read by the
// harness's texel reader, for pictures taken outside X (a browser's screenshot of the page).
// usage: picture_probe FILE.png
// Prints "refresh K" and exits 0; or "no refresh: WHY" and exits 1; 2 on a file it cannot read.
#include "output.h"
#include "picture.h"

#include <cstdio>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: picture_probe FILE.png\n", stderr);
        return 2;
    }
    xprobe::Capture capture;
    try {
        capture = harness::fromPngFile(argv[1]);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "picture_probe: %s\n", error.what());
        return 2;
    }
    const picture::Decoded decoded = picture::decode(capture, capture.width, capture.height);
    if (!decoded.fault.empty()) {
        std::printf("no refresh: %s\n", decoded.fault.c_str());
        return 1;
    }
    const auto index = picture::refreshIndex(decoded);
    if (!index) {
        std::printf("no refresh: a picture that is no refresh seed's fill\n");
        return 1;
    }
    std::printf("refresh %u\n", *index);
    return 0;
}
