/*
 * Chooses which vector kernel table the float chains use: at static initialisation the widest
 * level the CPU reports is taken, or a narrower one named by the KZ_SIMD environment variable. The
 * level and its table are kept in two atomics; active() and activeLevel() read them, and select()
 * replaces both.
 */
#include "vl_simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vl::simd {
namespace {

Level widest()
{
    __builtin_cpu_init();
    // AVX512 needs avx512f, avx2 and fma together; a CPU with avx512f alone falls through to the
    // next test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Level::AVX512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Level::AVX2;
    return Level::Baseline;
}

Level startLevel()
{
    const Level best = widest();
    // A name is honoured only when it is no wider than the CPU allows; an unknown or too-wide name
    // falls back to the widest.
    if (const char* want = std::getenv("KZ_SIMD")) {
        for (Level l : {Level::Scalar, Level::Baseline, Level::AVX2, Level::AVX512})
            if (std::strcmp(want, levelName(l)) == 0 && l <= best)
                return l;
    }
    return best;
}

std::atomic<Level> gLevel{startLevel()};
// Defined after gLevel in this file, so it is initialised from the level already chosen; Scalar
// gives null.
std::atomic<const Kernels*> gKernels{kernelsFor(gLevel.load())};

} // namespace

const char* levelName(Level level)
{
    switch (level) {
    case Level::Scalar: return "scalar";
    case Level::Baseline: return "baseline";
    case Level::AVX2: return "avx2";
    case Level::AVX512: return "avx512";
    }
    return "?";
}

bool supported(Level level) { return level <= widest(); }

const Kernels* kernelsFor(Level level)
{
    if (!supported(level))
        return nullptr;
    switch (level) {
    case Level::Scalar: return nullptr;
    case Level::Baseline: return &baseline::kKernels;
    case Level::AVX2: return &avx2::kKernels;
    case Level::AVX512: return &avx512::kKernels;
    }
    return nullptr;
}

const Kernels* active() { return gKernels.load(std::memory_order_relaxed); }
Level activeLevel() { return gLevel.load(std::memory_order_relaxed); }

bool select(Level level)
{
    if (!supported(level))
        return false;
    gLevel.store(level);
    gKernels.store(kernelsFor(level));
    return true;
}

} // namespace vl::simd
