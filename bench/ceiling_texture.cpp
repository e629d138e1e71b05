// The ceiling program's draw pass: the same texture and strip, filled once and never refreshed.
// Linked in place of the program's own draw pass, it shows what the main loop, the draw and
// the swap cost without the program's own work. Built with TESSAVIN_CEILING_UPLOADS, it also
// makes the program's upload on the program's passes, of unchanged texels: the driver's share
// of a refresh without the fill.
#include "noise/noise.h"

#include <GL/glut.h>

namespace {

constexpr GLuint NOISE_TEXTURE = 1;
alignas(64) unsigned char noiseTexels[NOISE_TEXEL_COUNT];
[[maybe_unused]] std::uint32_t drawCount = 0;

} // namespace

void setUpNoiseTexture() {
    seedRandom(1);
    fillNoiseTexels(noiseTexels);
    glBindTexture(GL_TEXTURE_2D, NOISE_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, NOISE_SIZE, NOISE_SIZE, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 noiseTexels);
}

void display() {
    drawFrame();
}

void drawFrame() {
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, NOISE_TEXTURE);
#ifdef TESSAVIN_CEILING_UPLOADS
    if (isRefreshPass(drawCount++)) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, NOISE_SIZE, NOISE_SIZE, GL_LUMINANCE,
                        GL_UNSIGNED_BYTE, noiseTexels);
    }
#endif
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glEnd();
    glutSwapBuffers();
}
