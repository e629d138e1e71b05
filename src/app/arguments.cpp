// Forming GLUT's argument vector from the program's command line.
#include "app.h"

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
    arguments.programName = "glTessavin";
    arguments.commandLine = commandLine;
    arguments.count = 2;
    arguments.vector[0] = arguments.programName.data();
    arguments.vector[1] = arguments.commandLine.data();
    arguments.vector[2] = nullptr;
}
