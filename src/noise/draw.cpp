// The draw pass: refresh the texels on every fourth pass, draw the strip, swap.
#include "draw.h"

#include "noise.h"

#include <GL/glut.h>

namespace {

std::uint32_t drawCount = 0;

// A fixed block rather than a heap allocation: it cannot fail, and it starts zeroed, so the
// storage defined before the first refresh holds known bytes.
alignas(64) unsigned char noiseTexels[NOISE_TEXEL_COUNT];

// The program's hooks, kept from set-up, before the first pass.
DrawPassHooks hooks{};

} // namespace

void setUpNoiseTexture(const DrawPassHooks& programHooks) {
    hooks = programHooks;
    if (hooks.prepare != nullptr) {
        hooks.prepare(noiseTexels);
    }
    defineNoiseTexture(noiseTexels);
}

void display() {
    drawFrame();
}

void drawFrame() {
    glLoadIdentity();
    bindNoiseTexture();

    const std::uint32_t pass = drawCount;
    drawCount = pass + 1;
    if (isRefreshPass(pass) && hooks.refresh(refreshSeed(pass), noiseTexels)) {
        uploadNoiseTexels(noiseTexels);
    }

    drawNoiseStrip();
    glutSwapBuffers();
}
