// Noise picture, GL side: the texture, its strip, and the draw pass with its one hook.
#pragma once

#include <cstdint>

// What a program that links the shell puts into the draw pass. The pass itself is the same for
// every program: load identity, bind, on a refresh pass refresh and upload, strip, swap.
struct DrawPassHooks {
    // Once, before the texture is defined from the texels, which start zeroed; null: nothing.
    void (*prepare)(unsigned char* texels);
    // On a refresh pass, with that pass's seed: makes the texels, and returns whether they are
    // uploaded.
    bool (*refresh)(std::uint32_t seed, unsigned char* texels);
};

// The noise program's hooks: every refresh fills the texels from its seed.
DrawPassHooks noisePassHooks();

// The draw pass; they need the current context that the window brings. The hooks are the
// program's own, handed to the shell at start-up.
void setUpNoiseTexture(const DrawPassHooks& programHooks);
void display();
void drawFrame();

// The texture and strip that the draw pass uses.
void defineNoiseTexture(const unsigned char* texels);
void bindNoiseTexture();
void uploadNoiseTexels(const unsigned char* texels);
void drawNoiseStrip();
