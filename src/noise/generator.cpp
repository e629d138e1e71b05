// The linear congruential generator behind every noise picture, and its fast texel fill.
#include "noise.h"

namespace {

constexpr std::uint32_t MULTIPLIER = 214013u;
constexpr std::uint32_t INCREMENT = 2531011u;

std::uint32_t randomState = 1;

// One step s <- multiplier * s + increment; k steps compose into one step of the same form.
struct Step {
    std::uint32_t multiplier;
    std::uint32_t increment;
};

constexpr Step compose(Step outer, Step inner) {
    return {outer.multiplier * inner.multiplier,
            outer.multiplier * inner.increment + outer.increment};
}

constexpr Step jump(std::size_t steps) {
    Step result{1, 0};
    Step power{MULTIPLIER, INCREMENT};
    for (; steps != 0; steps >>= 1) {
        if ((steps & 1u) != 0) {
            result = compose(power, result);
        }
        power = compose(power, power);
    }
    return result;
}

constexpr Step FILL_STEP = jump(NOISE_TEXEL_COUNT);
static_assert(jump(1).multiplier == MULTIPLIER && jump(1).increment == INCREMENT);

// A texel shows bits 16-22 of the state, and those depend only on its low 23 bits. Split them
// into l (bits 0-15) and h (bits 16-22); one step is
//   l' = (A l + C) mod 2^16,   h' = (a h + g(l)) mod 128,
// with a = A mod 128 and g(l) = bits 16-22 of A l + C. On its own, l runs through one cycle
// of all 2^16 values, so h is an affine recurrence driven by a fixed input. With F the
// recurrence run from 0 at place 0 of the cycle, and p the place of the seed's l,
//   h_n = a^n (h_0 - F[p]) + F[p + n]   (mod 128).
// a^n mod 128 repeats every 32 steps, so a whole fill is a window of 2F plus a 32-byte
// pattern: byte additions only, which vectorise on any CPU.
constexpr std::size_t CYCLE = 1u << 16;
constexpr std::size_t PATTERN = 32;
constexpr std::uint32_t LOW_MULTIPLIER = MULTIPLIER % 128;
static_assert(NOISE_TEXEL_COUNT % PATTERN == 0);

struct FillTables {
    std::uint16_t place[CYCLE];
    unsigned char doubledF[2 * CYCLE];
    unsigned char power[PATTERN]; // a^n mod 128

    FillTables() {
        std::uint32_t l = 0;
        std::uint32_t f = 0;
        for (std::size_t m = 0; m < 2 * CYCLE; ++m) {
            doubledF[m] = static_cast<unsigned char>(2 * f);
            if (m < CYCLE) {
                place[l] = static_cast<std::uint16_t>(m);
            }
            const std::uint32_t next = l * MULTIPLIER + INCREMENT;
            f = (LOW_MULTIPLIER * f + ((next >> 16) & 127u)) & 127u;
            l = next & 0xFFFFu;
        }
        std::uint32_t a = 1;
        for (unsigned char& p : power) {
            p = static_cast<unsigned char>(a);
            a = a * LOW_MULTIPLIER % 128;
        }
    }
};

const FillTables& fillTables() {
    static const FillTables tables;
    return tables;
}

#if defined(__GNUC__)
#define TESSAVIN_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define TESSAVIN_ALWAYS_INLINE inline
#endif

TESSAVIN_ALWAYS_INLINE std::uint32_t fillFromTables(const FillTables& tables, std::uint32_t state,
                                                    unsigned char* texels) {
    const std::size_t place = tables.place[state & 0xFFFFu];
    // 2 (h_0 - F[p]) mod 256; doubling keeps every sum mod 128 as a byte sum mod 256.
    const auto start =
        static_cast<unsigned char>(((state >> 16) & 127u) * 2u - tables.doubledF[place]);
    // Texel i comes after step i + 1.
    unsigned char pattern[PATTERN];
    for (std::size_t j = 0; j < PATTERN; ++j) {
        pattern[j] = static_cast<unsigned char>(tables.power[(j + 1) % PATTERN] * start);
    }
    const unsigned char* window = tables.doubledF + place + 1;
    for (std::size_t base = 0; base < NOISE_TEXEL_COUNT; base += PATTERN) {
        for (std::size_t j = 0; j < PATTERN; ++j) {
            texels[base + j] = static_cast<unsigned char>(pattern[j] + window[base + j]);
        }
    }
    return state * FILL_STEP.multiplier + FILL_STEP.increment;
}

// The definition, one generator step per texel: the reference the other paths must equal.
std::uint32_t fillSerial(std::uint32_t state, unsigned char* texels) {
    for (std::size_t i = 0; i < NOISE_TEXEL_COUNT; ++i) {
        state = state * MULTIPLIER + INCREMENT;
        const int value = static_cast<int>((state >> 16) & 0x7FFFu);
        texels[i] = static_cast<unsigned char>((value * 2) % 256);
    }
    return state;
}

std::uint32_t fillPortable(std::uint32_t state, unsigned char* texels) {
    return fillFromTables(fillTables(), state, texels);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
// The same loop with 32-byte vectors, chosen at run time so that the binary still runs on
// any x86-64. (Not on Windows, where GCC does not align the stack for 32-byte spills.)
#define TESSAVIN_HAVE_AVX2_PATH 1
__attribute__((target("avx2"))) std::uint32_t fillAvx2(std::uint32_t state, unsigned char* texels) {
    return fillFromTables(fillTables(), state, texels);
}
#endif

const TexelFillPath fillPaths[] = {
#ifdef TESSAVIN_HAVE_AVX2_PATH
    {"avx2", fillAvx2},
#endif
    {"portable", fillPortable},
    {"serial", fillSerial},
};

bool pathSupported(const TexelFillPath& path) {
#ifdef TESSAVIN_HAVE_AVX2_PATH
    if (path.fill == fillAvx2) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }
#endif
    return path.fill == fillPortable || path.fill == fillSerial;
}

TexelFillFunction chooseFill() {
    for (const TexelFillPath& path : fillPaths) {
        if (pathSupported(path)) {
            return path.fill;
        }
    }
    return fillPortable;
}

} // namespace

void seedRandom(std::uint32_t seed) {
    randomState = seed;
}

int nextRandom() {
    randomState = randomState * MULTIPLIER + INCREMENT;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

void fillNoiseTexels(unsigned char* texels) {
    static const TexelFillFunction chosenFill = chooseFill();
    randomState = chosenFill(randomState, texels);
}

std::vector<TexelFillPath> texelFillPaths() {
    std::vector<TexelFillPath> paths;
    for (const TexelFillPath& path : fillPaths) {
        paths.push_back({path.name, pathSupported(path) ? path.fill : nullptr});
    }
    return paths;
}
