// Entry point on systems that hand the program an argument vector.
#include "app.h"

int main(int argc, char* argv[]) {
    return runTessavin(argc, argv, noisePassHooks());
}
