// The frame loop and the window where GLUT runs them: its idle calls pace the frames, it makes
// the window full-screen, and the program ends by exit().
#include "platform.h"

#include <GL/glut.h>

#include <cstdlib>

bool platformPacesFrames() {
    return false;
}

void endProgram(int status) {
    std::exit(status);
}

void goFullScreen() {
    glutFullScreen();
}
