// The picture in GL alone, which every program that shows it shares (the program on GLUT, the
// screensavers on the window their host gives): the fixed state, the fit to a window of any
// size, and the draw pass but for the swap, which each program's toolkit makes.
#include "app.h"

#include "noise/texture.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

namespace {

std::uint32_t drawCount = 0;

// The program's hooks, kept from set-up, before the first pass.
DrawPassHooks hooks{};

} // namespace

void fixPictureState() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_FLAT);
}

void fitPicture(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near is 0 so that the strip at z = 0 lies on the near plane and is still drawn.
    glOrtho(0.0, 1.0, 0.0, 1.0, 0.0, 1000.0);
    // The draw pass relies on the model-view matrix staying current.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setUpDrawPass(const DrawPassHooks& programHooks) {
    hooks = programHooks;
    setUpNoiseTexture(hooks.prepare);
}

void drawPicture() {
    glLoadIdentity();
    const std::uint32_t pass = drawCount;
    drawCount = pass + 1;
    showNoiseTexture(pass, hooks.refresh);
}
