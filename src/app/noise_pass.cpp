// The noise program's part of the draw pass: every refresh fills the texels from its seed.
#include "app.h"

#include "noise/noise.h"

namespace {

bool fillFromSeed(std::uint32_t seed, unsigned char* texels) {
    seedRandom(seed);
    fillNoiseTexels(texels);
    return true;
}

} // namespace

DrawPassHooks noisePassHooks() {
    return {nullptr, fillFromSeed};
}
