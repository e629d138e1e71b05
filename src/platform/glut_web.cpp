// The one GLUT function that Emscripten's GLUT lacks, supplied here: the window's title is the
// tab's.
#include <GL/glut.h>
#include <emscripten.h>

extern "C" void glutSetWindowTitle(const char* title) {
    emscripten_set_window_title(title);
}
