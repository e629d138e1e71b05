// The noise texture and its strip: the GL work of the draw pass.
#include "texture.h"

#include "noise.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

namespace {

// The only texture, used by name without generating one.
GLuint noiseTexture = 1;
#ifdef __EMSCRIPTEN__
// WebGL takes neither internal format 3 (its internal format is the upload's own) nor a texture
// name that was never generated: there the name is generated.
constexpr GLint NOISE_INTERNAL_FORMAT = GL_LUMINANCE;
#else
// Internal format 3: three equal components per texel, fed from one-byte luminance.
constexpr GLint NOISE_INTERNAL_FORMAT = 3;
#endif

// A fixed block rather than a heap allocation: it cannot fail, and it starts zeroed, so the
// storage defined before the first refresh holds known bytes.
alignas(64) unsigned char texels[NOISE_TEXEL_COUNT];

void bindNoiseTexture() {
    glBindTexture(GL_TEXTURE_2D, noiseTexture);
}

void defineNoiseTexture() {
#ifdef __EMSCRIPTEN__
    glGenTextures(1, &noiseTexture);
#endif
    bindNoiseTexture();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, NOISE_INTERNAL_FORMAT, NOISE_SIZE, NOISE_SIZE, 0, GL_LUMINANCE,
                 GL_UNSIGNED_BYTE, texels);
}

void uploadNoiseTexels() {
    // The storage stays; only its contents are replaced.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, NOISE_SIZE, NOISE_SIZE, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    texels);
}

void drawNoiseStrip() {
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
}

} // namespace

void setUpNoiseTexture(void (*prepare)(unsigned char*)) {
    if (prepare != nullptr) {
        prepare(texels);
    }
    defineNoiseTexture();
}

void showNoiseTexture(std::uint32_t pass, bool (*refresh)(std::uint32_t, unsigned char*)) {
    bindNoiseTexture();
    if (isRefreshPass(pass) && refresh(refreshSeed(pass), texels)) {
        uploadNoiseTexels();
    }
    drawNoiseStrip();
}
