// The draw pass that every program runs: the identity, the noise texture (refreshed on every
// fourth pass by the program's hook), the strip, the swap.
#include "app.h"

#include "noise/texture.h"

#include <GL/glut.h>

namespace {

std::uint32_t drawCount = 0;

// The program's hooks, kept from set-up, before the first pass.
DrawPassHooks hooks{};

} // namespace

void setUpDrawPass(const DrawPassHooks& programHooks) {
    hooks = programHooks;
    setUpNoiseTexture(hooks.prepare);
}

void display() {
    drawFrame();
}

void drawFrame() {
    glLoadIdentity();
    const std::uint32_t pass = drawCount;
    drawCount = pass + 1;
    showNoiseTexture(pass, hooks.refresh);
    glutSwapBuffers();
}
