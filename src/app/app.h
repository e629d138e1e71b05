// Application shell: the start-up path shared by every entry point, the window and its callbacks.
#pragma once

#include <cstdint>
#include <string>

// Idle calls since start-up; wraps at 2^32.
extern std::uint32_t frameCount;

// The one command-line string handed to GLUT. Entry points that receive an argument vector
// join the arguments after the program name with single spaces.
std::string joinArguments(int argc, const char* const argv[]);

// The argument vector glutInit receives: the program name, the command line as one unsplit
// entry, and a null entry. `vector` points into the strings held here, so keep it in place.
struct GlutArguments {
    std::string programName;
    std::string commandLine;
    int count = 0;
    char* vector[3] = {};
};
void formGlutArguments(GlutArguments& arguments, const char* commandLine);

// Runs the program from one command-line string; glutMainLoop never returns.
int runTessavin(const char* commandLine);

void setUpWindow();
void reshape(int width, int height);
void keyboard(unsigned char key, int x, int y);
void idle();
