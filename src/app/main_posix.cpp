// Entry point on systems that hand the program an argument vector.
#include "app.h"
#include "arguments.h"

int main(int argc, char* argv[]) {
    const std::string commandLine = joinArguments(argc, argv);
    return runTessavin(commandLine.c_str());
}
