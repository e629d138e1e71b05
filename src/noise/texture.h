// Noise picture, GL side: the texture that the draw pass shows, and its strip.
#pragma once

#include <cstdint>

// Defines the texture from the texels, once `prepare` (when not null) has had them; needs the
// current context that the window brings.
void setUpNoiseTexture(void (*prepare)(unsigned char* texels));

// Binds the texture; on a refresh pass (`pass`, counted from 0) has `refresh` make the texels
// with that pass's seed and uploads them when it says so; then draws the strip over the unit
// square.
void showNoiseTexture(std::uint32_t pass,
                      bool (*refresh)(std::uint32_t seed, unsigned char* texels));
