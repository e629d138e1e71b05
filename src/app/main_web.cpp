// Entry point in a browser: the page calls main from the user's gesture that starts the static.
#include "app.h"

int main(int argc, char* argv[]) {
    return runTessavin(argc, argv, noisePassHooks());
}
