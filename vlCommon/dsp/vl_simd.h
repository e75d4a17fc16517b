// Vector maths for the float chains: a few block kernels over the glibc
// vector maths library (libmvec), built three times (baseline x86-64,
// AVX2+FMA, AVX-512) from one source and chosen once at start-up from the
// CPU. The double chains never use them: their output is a reference and
// stays on the scalar C library.
#pragma once

namespace vl::simd {

// The kernels work on float arrays of any length (no alignment needed).
struct Kernels
{
    const char* name;
    // out[i] = 20 log10(|x[i]| * scale): a key sample's level in dB.
    void (*levelDb)(const float* x, float scale, float* out, int n);
    // gain[i] = exp((max(p[i], 0)^e + max(q[i], 0)^e) * exponent) * makeup,
    // e = 0.8: the compressor's gain from its two envelopes.
    void (*envelopeGain)(const float* p, const float* q, float exponent, float makeup, float* gain, int n);
    // x[i] past the tube's knee (|x[i]| > 0.7) bent towards +-1, in place:
    // the tube's curve before its make-up gain.
    void (*tubeKnee)(float* x, int n);
};

enum class Level { Scalar, Baseline, AVX2, AVX512 };

// The kernels in use, or null while the scalar maths runs (Level::Scalar).
// Chosen at start-up: the widest the CPU runs, unless KZ_SIMD names one of
// scalar, baseline, avx2, avx512.
const Kernels* active();
Level activeLevel();
const char* levelName(Level level);
// Whether this CPU runs a level (Scalar and Baseline always).
bool supported(Level level);
// The kernels of one level (null for Scalar or when the CPU lacks it).
const Kernels* kernelsFor(Level level);
// Switches the level for the whole process (tests, benchmarks). Not while
// audio runs: the chains read the choice once per block. False when the
// CPU does not run it.
bool select(Level level);

// One table per build of the kernel source.
namespace baseline { extern const Kernels kKernels; }
namespace avx2 { extern const Kernels kKernels; }
namespace avx512 { extern const Kernels kKernels; }

} // namespace vl::simd
