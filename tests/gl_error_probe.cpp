// Makes one GL error on purpose, then ends: with MESA_DEBUG set, the driver must say so on
// stderr, where the window tests look for the program's GL errors.
#include <GL/glut.h>

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutCreateWindow("GL error probe");
    // No such capability: GL_INVALID_ENUM.
    glEnable(0xFFFF);
    glFinish();
    return 0;
}
