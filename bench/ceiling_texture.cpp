// The ceiling program's draw pass: the same texture and strip, filled once and never refreshed.
// Linked in place of the program's own draw pass, it shows what the main loop, the draw and
// the swap cost without the program's own work. Built with TESSAVIN_CEILING_UPLOADS, it also
// makes the program's upload on the program's passes, of unchanged texels: the driver's share
// of a refresh without the fill.
#include "noise/noise.h"

#include <GL/glut.h>

namespace {

alignas(64) unsigned char noiseTexels[NOISE_TEXEL_COUNT];
[[maybe_unused]] std::uint32_t drawCount = 0;

} // namespace

void setUpNoiseTexture() {
    seedRandom(1);
    fillNoiseTexels(noiseTexels);
    defineNoiseTexture(noiseTexels);
}

void display() {
    drawFrame();
}

void drawFrame() {
    glLoadIdentity();
    bindNoiseTexture();
#ifdef TESSAVIN_CEILING_UPLOADS
    if (isRefreshPass(drawCount++)) {
        uploadNoiseTexels(noiseTexels);
    }
#endif
    drawNoiseStrip();
    glutSwapBuffers();
}
