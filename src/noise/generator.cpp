// The linear congruential generator behind every noise picture, and its fast texel fill.
#include "noise.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

#if defined(__GNUC__)
#define TESSAVIN_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define TESSAVIN_ALWAYS_INLINE inline
#endif

// The lane fill's jump: 32 steps, whose multiplier is 1 mod 128.
constexpr std::size_t LANE_STRIDE = 32;
constexpr Step LANE_STEP = jump(LANE_STRIDE);
constexpr auto LANE_LOW_MULTIPLIER = static_cast<std::uint16_t>(LANE_STEP.multiplier);
constexpr auto LANE_LOW_INCREMENT = static_cast<std::uint16_t>(LANE_STEP.increment);
constexpr auto LANE_HIGH_INCREMENT = static_cast<std::uint16_t>(LANE_STEP.increment >> 16);
static_assert(LANE_STEP.multiplier % 128 == 1 && (LANE_STEP.multiplier >> 16) % 128 == 16);

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define TESSAVIN_HAVE_X86_LANES 1

namespace sse2 {

// Baseline x86-64: eight 16-bit lanes a register; one run, so the lanes fit in 16 registers.
struct Simd {
    using V = __m128i;
    static constexpr std::size_t WIDTH = 8;
    static constexpr std::size_t RUNS = 1;
    static constexpr std::size_t laneTexel(std::size_t reg, std::size_t lane) {
        return reg * WIDTH + lane;
    }
    static V splat(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static V splatByte(unsigned char x) { return _mm_set1_epi8(static_cast<char>(x)); }
    static V load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
    static void store(void* p, V a) { _mm_storeu_si128(static_cast<V*>(p), a); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V addBytes(V a, V b) { return _mm_add_epi8(a, b); }
    static V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V shiftLeft4(V a) { return _mm_slli_epi16(a, 4); }
    static V notBelow(V a, V b) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(b, a), _mm_setzero_si128());
    }
    // The low bytes of two registers' lanes, in texel order.
    static V packLow(V a, V b) {
        const V low = _mm_set1_epi16(0xFF);
        return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    }
};

#include "lane_fill.inc"

} // namespace sse2

#if !defined(_WIN32)
// GCC does not align the stack for 32-byte spills on Windows, so AVX2 stays off there.
#define TESSAVIN_HAVE_AVX2_PATH 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {

// Sixteen lanes a register; the two registers of a pair hold the even and the odd texels,
// so packing is one byte blend. Alike the SSE2 traits on purpose: one lane fill serves both.
struct Simd {
    using V = __m256i;
    static constexpr std::size_t WIDTH = 16;
    static constexpr std::size_t RUNS = 2;
    static constexpr std::size_t laneTexel(std::size_t reg, std::size_t lane) {
        return 2 * lane + reg;
    }
    static V splat(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static V splatByte(unsigned char x) { return _mm256_set1_epi8(static_cast<char>(x)); }
    static V load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
    static void store(void* p, V a) { _mm256_storeu_si256(static_cast<V*>(p), a); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V addBytes(V a, V b) { return _mm256_add_epi8(a, b); }
    static V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V shiftLeft4(V a) { return _mm256_slli_epi16(a, 4); }
    static V notBelow(V a, V b) {
        return _mm256_cmpeq_epi16(_mm256_subs_epu16(b, a), _mm256_setzero_si256());
    }
    static V packLow(V even, V odd) {
        return _mm256_blendv_epi8(even, _mm256_slli_epi16(odd, 8), _mm256_set1_epi16(-256));
    }
};

#include "lane_fill.inc"

} // namespace avx2
#pragma GCC pop_options
#endif
#endif

#if defined(__GNUC__)
#define TESSAVIN_HAVE_VECTOR_LANES 1
namespace vector {

// Any CPU with vectors the compiler knows (NEON, say): GCC's generic vector types, with the
// high half of the product through 32-bit lanes. Byte order does not matter: bytes are only
// ever formed and stored as bytes.
struct Simd {
    using V = std::uint16_t __attribute__((vector_size(16)));
    using Bytes = unsigned char __attribute__((vector_size(16)));
    using HalfBytes = unsigned char __attribute__((vector_size(8)));
    using Wide = std::uint32_t __attribute__((vector_size(32)));
    static constexpr std::size_t WIDTH = 8;
    static constexpr std::size_t RUNS = 1;
    static constexpr std::size_t laneTexel(std::size_t reg, std::size_t lane) {
        return reg * WIDTH + lane;
    }
    static V splat(std::uint16_t x) { return V{} + x; }
    static V splatByte(unsigned char x) { return reinterpret_cast<V>(Bytes{} + x); }
    static V load(const void* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(void* p, V a) { std::memcpy(p, &a, sizeof a); }
    static V add(V a, V b) { return a + b; }
    static V addBytes(V a, V b) {
        return reinterpret_cast<V>(reinterpret_cast<Bytes>(a) + reinterpret_cast<Bytes>(b));
    }
    static V mullo(V a, V b) { return a * b; }
    static V mulhi(V a, V b) {
        const Wide product = __builtin_convertvector(a, Wide) * __builtin_convertvector(b, Wide);
        return __builtin_convertvector(product >> 16, V);
    }
    static V shiftLeft4(V a) { return a << 4; }
    static V notBelow(V a, V b) { return reinterpret_cast<V>(a >= b); }
    static V packLow(V a, V b) {
        const HalfBytes first = __builtin_convertvector(a, HalfBytes);
        const HalfBytes second = __builtin_convertvector(b, HalfBytes);
        return reinterpret_cast<V>(__builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                           9, 10, 11, 12, 13, 14, 15));
    }
};

#include "lane_fill.inc"

} // namespace vector
#endif

// The definition, one generator step per texel: the reference the other paths must equal.
std::uint32_t fillSerial(std::uint32_t state, unsigned char* texels) {
    for (std::size_t i = 0; i < NOISE_TEXEL_COUNT; ++i) {
        state = state * MULTIPLIER + INCREMENT;
        const int value = static_cast<int>((state >> 16) & 0x7FFFu);
        texels[i] = noiseTexel(value);
    }
    return state;
}

#ifdef TESSAVIN_HAVE_AVX2_PATH
std::uint32_t fillAvx2(std::uint32_t state, unsigned char* texels) {
    return avx2::fillLanes(state, texels);
}
#endif
#ifdef TESSAVIN_HAVE_X86_LANES
std::uint32_t fillSse2(std::uint32_t state, unsigned char* texels) {
    return sse2::fillLanes(state, texels);
}
#endif
#ifdef TESSAVIN_HAVE_VECTOR_LANES
std::uint32_t fillVector(std::uint32_t state, unsigned char* texels) {
    return vector::fillLanes(state, texels);
}
#endif

bool everyCpu() {
    return true;
}
#ifdef TESSAVIN_HAVE_AVX2_PATH
bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

// A fill path and whether this CPU can run it.
struct KnownPath {
    const char* name;
    TexelFillFunction fill;
    bool (*supported)();
};

// Fastest first; the dispatcher takes the first one this CPU can run. The serial path, last,
// runs everywhere.
const KnownPath fillPaths[] = {
#ifdef TESSAVIN_HAVE_AVX2_PATH
    {"avx2", fillAvx2, cpuHasAvx2},
#endif
#ifdef TESSAVIN_HAVE_X86_LANES
    {"sse2", fillSse2, everyCpu},
#endif
#ifdef TESSAVIN_HAVE_VECTOR_LANES
    {"vector", fillVector, everyCpu},
#endif
    {"serial", fillSerial, everyCpu},
};

TexelFillFunction chooseFill() {
    return std::find_if(std::begin(fillPaths), std::end(fillPaths),
                        [](const KnownPath& path) { return path.supported(); })
        ->fill;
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
    for (const KnownPath& path : fillPaths) {
        paths.push_back({path.name, path.supported() ? path.fill : nullptr});
    }
    return paths;
}
