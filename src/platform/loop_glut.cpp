// The frame loop and the window where GLUT runs them: its idle calls pace the frames, its full
// screen covers the screen, nothing hides the window from the frames, and the program ends by
// exit().
#include "platform.h"

#include <cstdio>
#include <cstdlib>

bool platformPacesFrames() {
    return false;
}

void endProgram(int status) {
    std::exit(status);
}

bool takeFullScreen() {
    return false;
}

// GLUT reports a window it cannot make itself and ends the program; this is for one that it
// reported made and is not.
void endWithoutWindow() {
    std::fputs("tessavin: the window could not be made\n", stderr);
    std::exit(1);
}

bool hiddenSinceLastAsked() {
    return false;
}
