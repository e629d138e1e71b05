// Forming GLUT's argument vector from the program's command line.
#include "arguments.h"

std::string joinArguments(int argc, const char* const argv[]) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

void formGlutArguments(GlutArguments& arguments, const char* commandLine) {
    // GLUT names the program by this in its own messages ("freeglut (glTessavin): ..."): the
    // name says which toolkit is speaking, and is the same whatever the executable is called.
    arguments.programName = "glTessavin";
    arguments.commandLine = commandLine;
    arguments.count = 2;
    arguments.vector[0] = arguments.programName.data();
    arguments.vector[1] = arguments.commandLine.data();
    arguments.vector[2] = nullptr;
}
