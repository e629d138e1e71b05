// Application shell: the start-up path shared by every entry point, the seam through which each
// program hands the shell what its draw pass does, the draw pass itself, and the frame counter.
#pragma once

#include <cstdint>

// Idle calls since start-up; wraps at 2^32.
extern std::uint32_t frameCount;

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

// Runs a program from one command-line string with its draw-pass hooks, as each program's entry
// point hands them over; glutMainLoop never returns.
int runTessavin(const char* commandLine, const DrawPassHooks& hooks);

// The same from an argument vector, joined as the entry points on such systems do.
int runTessavin(int argc, char* argv[], const DrawPassHooks& hooks);

// The picture in GL alone, for every program that shows it; each needs the current context
// that its window brings. The fixed state; the unit square fitted to a window of this size;
// the texture, with the hooks that the program keeps from start-up; and one draw pass but for
// the swap (load identity, bind, on a refresh pass refresh and upload, strip).
void fixPictureState();
void fitPicture(int width, int height);
void setUpDrawPass(const DrawPassHooks& programHooks);
void drawPicture();

// The program's draw pass on GLUT, its display callback: the picture's pass and GLUT's swap.
void display();
void drawFrame();
