// Smoothed control-rate parameters and level conversions shared by every
// processing module. One algorithm for float and double: where the float
// form must match the single-precision behaviour, the arithmetic is done in
// double and the result narrowed, or the constant is written as a float.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vl {

// 1e-18 as a single-precision value; the double forms add this widened value
// (1.000000045813705e-18) to keep denormals out of the recursive filters.
template <typename T>
inline constexpr T kDenormalEps = static_cast<T>(1e-18f);

// The literal 1e-18 of the module formulas: the float form takes its float
// value, the double form the exact double.
template <typename T>
inline constexpr T kTiny = static_cast<T>(1e-18);

// What the chains take of an input sample: itself when finite, else 0. A
// NaN or an infinity would stay in every recursive state it reaches and
// silence the output for good. One compare and a mask, so loops over it
// still vectorise; finite values pass bit for bit.
template <typename T>
[[gnu::always_inline]] inline T finiteOrZero(T x)
{
    return std::abs(x) <= std::numeric_limits<T>::max() ? x : static_cast<T>(0);
}

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kLn10 = 2.30258509299404568402;

// True when x is the magic value 1e-18 that parameters use for "zero".
// The test runs in double and narrows the difference back to T, so a float
// value never passes it (its nearest float is not exactly 1e-18).
template <typename T>
inline bool isDenormalMarker(T x)
{
    // No float lies within half the smallest float denormal of 1e-18, so the
    // float test never passes; it is not evaluated at every tick.
    if constexpr (sizeof(T) == sizeof(float))
        return false;
    else
        return static_cast<T>(static_cast<double>(x) - 1e-18) == static_cast<T>(0);
}

} // namespace vl

inline float conv_dB2V(float x)
{
    return static_cast<float>(std::exp(vl::kLn10 * static_cast<double>(x) / 20.0));
}
inline double conv_dB2V(double x)
{
    return std::exp(vl::kLn10 * x / 20.0);
}
inline float conv_V2dB(float x)
{
    return static_cast<float>(20.0 * std::log(static_cast<double>(x)) / vl::kLn10);
}
inline double conv_V2dB(double x)
{
    return 20.0 * std::log(x) / vl::kLn10;
}

// One-pole smoother whose pole is computed for the audio rate but applied once
// per control tick.
template <typename T>
struct vl_paramSmoother
{
    T frequency = static_cast<T>(350);
    T a = static_cast<T>(0);
    T b = static_cast<T>(0);

    vl_paramSmoother() { setSmootherFrequency(static_cast<T>(350), static_cast<T>(44100)); }

    void setSmootherFrequency(T freq, T rate)
    {
        const double r = static_cast<double>(rate);
        const double f = std::min(static_cast<double>(freq), r * 0.5);
        frequency = static_cast<T>(f < 1.0 ? 1.0 : std::min(f, 5000.0));
        // The pole belongs to f itself, not to the stored (1..5000) value.
        const double e = std::exp(f * (-2.0 * vl::kPi) / r);
        a = static_cast<T>(1.0 - e);
        b = static_cast<T>(-e);
    }
};

// A module setting: setters write `target`; the module's tick() smooths it and
// sets a per-sample increment that carries `current` to the smoothed value
// within 1 ms; the owning chain calls advance() once per sample.
template <typename T>
struct vl_componentparameter
{
    T rate = static_cast<T>(0);
    T target = static_cast<T>(0);
    T current = static_cast<T>(0);
    T rampFactor = static_cast<T>(0);
    T increment = static_cast<T>(0);
    vl_paramSmoother<T> smoother;
    T z = static_cast<T>(0);

    void reset(T newRate)
    {
        rate = newRate;
        rampFactor = static_cast<T>(1.0 / (static_cast<double>(newRate) * 0.001));
        tock();
    }

    void tock()
    {
        if (vl::isDenormalMarker(target))
            target = static_cast<T>(0);
        current = target;
        increment = static_cast<T>(0);
        smoother.setSmootherFrequency(smoother.frequency, rate);
        z = target;
    }

    void tick()
    {
        if (vl::isDenormalMarker(target))
            target = static_cast<T>(0);
        z = smoother.a * target - smoother.b * z;
        if (vl::isDenormalMarker(z))
            z = static_cast<T>(0);
        increment = (z - current) * rampFactor;
    }

    void advance() { current += increment; }

    // False once a per-sample step leaves current as it is, bit for bit: a
    // settled ramp (increment 0) or one whose remaining step is too small to
    // move current. The increment only changes at a tick, so this holds for
    // every sample up to the next one.
    bool moving() const
    {
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<Bits>(static_cast<T>(current + increment)) != std::bit_cast<Bits>(current);
    }
};

// A setting's value at every sample of a run while it does not move; where
// it moves, a plain array of its values takes this one's place.
template <typename T>
struct vl_same
{
    T value;
    T operator[](int) const { return value; }
};

// The parameters of a chain that still move during one stretch between two
// ticks; the per-sample loop steps only these. Fixed capacity, no allocation.
template <typename T, int Capacity>
class vl_rampList
{
public:
    void clear() { count = 0; }
    // Lists p when it moves; returns whether it does. The owner sizes the
    // list for all of its parameters.
    bool add(vl_componentparameter<T>& p)
    {
        if (!p.moving())
            return false;
        assert(count < Capacity);
        items[count++] = &p;
        return true;
    }
    bool empty() const { return count == 0; }
    void advance() const
    {
        for (int i = 0; i < count; ++i)
            items[i]->advance();
    }

    // What a per-sample loop over n samples reads from the values `from`
    // (each read after step(), which advances this list and whatever follows
    // from it), one array per value, so the loops that use them can run
    // over arrays.
    template <int K, typename Step>
    void record(int n, Step&& step, const T* const (&from)[K], T* const (&to)[K]) const
    {
        for (int i = 0; i < n; ++i) {
            step();
            for (int k = 0; k < K; ++k)
                to[k][i] = *from[k];
        }
    }

private:
    vl_componentparameter<T>* items[Capacity] = {};
    int count = 0;
};
