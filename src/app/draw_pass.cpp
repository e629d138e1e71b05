// The draw pass of the program on GLUT: the picture's pass, then GLUT's swap.
#include "app.h"

#include <GL/glut.h>

void display() {
    drawFrame();
}

void drawFrame() {
    drawPicture();
    glutSwapBuffers();
}
