// The command line, GL-free: joined into the one string GLUT is handed, and GLUT's vector.
#pragma once

#include <string>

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
