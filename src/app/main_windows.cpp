// Entry point on Windows: the GUI subsystem hands over the command line as one string.
#include "app.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    return runTessavin(commandLine, noisePassHooks());
}
