// The noise texture and the draw pass: refresh on every fourth pass, draw the strip, swap.
#include "noise.h"

#include <GL/glut.h>

namespace {

constexpr GLuint NOISE_TEXTURE = 1;

std::uint32_t drawCount = 0;

// A fixed block rather than a heap allocation: it cannot fail, and it starts zeroed, so the
// storage defined before the first refresh holds known bytes.
alignas(64) unsigned char noiseTexels[NOISE_TEXEL_COUNT];

} // namespace

void setUpNoiseTexture() {
    glBindTexture(GL_TEXTURE_2D, NOISE_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Internal format 3: three equal components per texel, fed from one-byte luminance.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, NOISE_SIZE, NOISE_SIZE, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 noiseTexels);
}

void display() {
    drawFrame();
}

void drawFrame() {
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, NOISE_TEXTURE);

    const std::uint32_t pass = drawCount;
    drawCount = pass + 1;
    if (isRefreshPass(pass)) {
        seedRandom(refreshSeed(pass));
        fillNoiseTexels(noiseTexels);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, NOISE_SIZE, NOISE_SIZE, GL_LUMINANCE,
                        GL_UNSIGNED_BYTE, noiseTexels);
    }

    // The strip covers the whole viewport, so no clear is needed.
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
