// The ceiling programs' part of the draw pass: the program's texture and strip, filled once
// and never refreshed. They show what the main loop, the draw and the swap cost without the
// program's own work. Built with TESSAVIN_CEILING_UPLOADS, the upload ceiling also makes the
// program's upload on the program's passes, of unchanged texels: the driver's share of a
// refresh without the fill.
#include "app/app.h"
#include "noise/noise.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

void fillOnce(unsigned char* texels) {
    seedRandom(1);
    fillNoiseTexels(texels);
}

bool keepTexels(std::uint32_t, unsigned char*) {
#ifdef TESSAVIN_CEILING_UPLOADS
    return true;
#else
    return false;
#endif
}

const DrawPassHooks CEILING_HOOKS{fillOnce, keepTexels};

} // namespace

// Their own entry points, as the program's, in each platform's form.
#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    return runTessavin(commandLine, CEILING_HOOKS);
}
#else
int main(int argc, char* argv[]) {
    return runTessavin(argc, argv, CEILING_HOOKS);
}
#endif
