// The draw pass: refresh the texels on every fourth pass, draw the strip, swap.
#include "noise.h"

#include <GL/glut.h>

namespace {

std::uint32_t drawCount = 0;

// A fixed block rather than a heap allocation: it cannot fail, and it starts zeroed, so the
// storage defined before the first refresh holds known bytes.
alignas(64) unsigned char noiseTexels[NOISE_TEXEL_COUNT];

} // namespace

void setUpNoiseTexture() {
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
    if (isRefreshPass(pass)) {
        seedRandom(refreshSeed(pass));
        fillNoiseTexels(noiseTexels);
        uploadNoiseTexels(noiseTexels);
    }

    drawNoiseStrip();
    glutSwapBuffers();
}
