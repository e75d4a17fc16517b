// Gain stages held by the chains: amplifier (gain, dry/wet, balance), tube
// soft clipper, saturator levels and mid/side gains. Only the tube has an
// audio operation; the chains apply the others' current values inline.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "vl_parameter.h"

namespace vl {

// Scales a dB amount by how far threshold and ratio reach towards their
// reference values (thr 0 dB .. thrRef, ratio 1 .. ratioRef); values outside
// those ranges leave it unscaled.
template <typename T>
inline T scaleByThresholdAndRatio(T x, T thr, T thrRef, T ratio, T ratioRef)
{
    if (thr >= thrRef)
        x = x * thr / thrRef;
    if (static_cast<T>(1) <= ratio && ratio <= ratioRef)
        x = x * (ratio - static_cast<T>(1)) / (ratioRef - static_cast<T>(1));
    return x;
}

template <typename T>
inline T dBToGain(T dB)
{
    return static_cast<T>(std::pow(10.0, static_cast<double>(dB) * 0.05));
}

} // namespace vl

template <typename T>
class vl_amplifier
{
public:
    T rate = static_cast<T>(0);
    vl_componentparameter<T> gain;    // linear
    vl_componentparameter<T> mix;     // wet fraction 0..1
    T autoGain = static_cast<T>(0);   // dB, the scaled reduction of setGainRed
    T invAutoGain = static_cast<T>(1);
    T dryGain = static_cast<T>(0.5);  // (1 - mix.current) * gain.current
    vl_componentparameter<T> wetGain; // target mix * gain, smoothed on its own
    vl_componentparameter<T> balanceL;
    vl_componentparameter<T> balanceR;

    vl_amplifier()
    {
        gain.target = static_cast<T>(1);
        mix.target = static_cast<T>(0.5);
        wetGain.target = static_cast<T>(0.5);
        balanceL.target = static_cast<T>(1);
        balanceR.target = static_cast<T>(1);
    }

    void reset()
    {
        gain.reset(rate);
        mix.reset(rate);
        wetGain.reset(rate);
        balanceL.reset(rate);
        balanceR.reset(rate);
    }

    void tock()
    {
        gain.tock();
        mix.tock();
        wetGain.tock();
        updateDryGain();
        balanceL.tock();
        balanceR.tock();
    }

    void tick()
    {
        gain.tick();
        mix.tick();
        wetGain.tick();
        updateDryGain();
        balanceL.tick();
        balanceR.tick();
    }

    void advance()
    {
        gain.advance();
        mix.advance();
        wetGain.advance();
        balanceL.advance();
        balanceR.advance();
        updateDryGain();
    }

    void setGainAdd(T gainDB, T addedDB, T thr, T thrRef, T ratio, T ratioRef)
    {
        const T added = vl::scaleByThresholdAndRatio(addedDB, thr, thrRef, ratio, ratioRef);
        gain.target = vl::dBToGain(added + gainDB);
        wetGain.target = mix.target * gain.target;
    }

    void setGainRed(T gainDB, T reductionDB, T thr, T thrRef, T ratio, T ratioRef)
    {
        autoGain = vl::scaleByThresholdAndRatio(reductionDB, thr, thrRef, ratio, ratioRef);
        const T a = conv_dB2V(autoGain);
        gain.target = vl::dBToGain(gainDB) * a;
        invAutoGain = static_cast<T>(1) / a;
        wetGain.target = mix.target * gain.target;
    }

    void updateDryGain() { dryGain = (static_cast<T>(1) - mix.current) * gain.current; }
};

// Exponential soft clipper: transparent up to 0.7 after the drive, then
// bending towards +-1 (make-up restores the level of the linear part).
template <typename T>
class vl_tube
{
public:
    T rate = static_cast<T>(0);
    vl_componentparameter<T> drive;
    vl_componentparameter<T> makeup;
    bool enabled = false;

    vl_tube()
    {
        drive.target = static_cast<T>(1);
        makeup.target = static_cast<T>(1);
    }

    void reset()
    {
        drive.reset(rate);
        makeup.reset(rate);
    }
    void tock()
    {
        drive.tock();
        makeup.tock();
    }
    void tick()
    {
        drive.tick();
        makeup.tick();
    }
    void advance()
    {
        drive.advance();
        makeup.advance();
    }

    void setMaxLevels(T levelDB, T amount, T thr, T thrRef, T ratio, T ratioRef)
    {
        amount = thr >= thrRef ? amount * (static_cast<T>(1) - thr / thrRef) : static_cast<T>(0);
        amount = (static_cast<T>(1) <= ratio && ratio <= ratioRef)
                     ? amount * (static_cast<T>(1) - (ratio - static_cast<T>(1)) / (ratioRef - static_cast<T>(1)))
                     : static_cast<T>(0);
        drive.target = (static_cast<T>(1) - amount) / conv_dB2V(levelDB);
        makeup.target = static_cast<T>(1) / drive.target;
    }

    void process(T* x)
    {
        if (enabled)
            *x = shape(*x);
    }

    void process(T* left, T* right)
    {
        if (!enabled)
            return;
        *left = shape(*left);
        *right = shape(*right);
    }

    // process() of one sample with the given drive and make-up.
    [[gnu::always_inline]] static T shape(T x, T driveNow, T makeupNow)
    {
        T y = x * driveNow;
        if (std::abs(y) > static_cast<T>(0.7))
            y = bend(y);
        return y * makeupNow;
    }

private:
    // 3.33333333 is the decimal constant the curve was tuned with.
    static T bend(T y)
    {
        const double bent = 0.7 + 0.3 * (1.0 - std::exp((0.7 - static_cast<double>(std::abs(y))) * 3.33333333));
        return static_cast<T>(y < static_cast<T>(0) ? -bent : bent);
    }

    T shape(T x) const { return shape(x, drive.current, makeup.current); }
};

// Smoothed symmetric clip levels with an enable flag; no audio operation.
template <typename T>
class vl_saturator
{
public:
    T rate = static_cast<T>(0);
    vl_componentparameter<T> upper;
    vl_componentparameter<T> lower;
    bool enabled = false;

    vl_saturator()
    {
        upper.target = static_cast<T>(1);
        lower.target = static_cast<T>(-1);
    }

    void reset()
    {
        upper.reset(rate);
        lower.reset(rate);
    }
    void tock()
    {
        upper.tock();
        lower.tock();
    }
    void tick()
    {
        upper.tick();
        lower.tick();
    }
    void advance()
    {
        upper.advance();
        lower.advance();
    }

    void setMaxLevels(T levelDB, T addedDB, T thr, T thrRef, T ratio, T ratioRef)
    {
        const T added = vl::scaleByThresholdAndRatio(addedDB, thr, thrRef, ratio, ratioRef);
        const T h = conv_dB2V(static_cast<T>(levelDB + added));
        upper.target = h;
        lower.target = -h;
    }
};

// Mid/side gains with the setMix law, and the left/right pan gains of the
// side signal.
template <typename T>
class vl_ms
{
public:
    T rate = static_cast<T>(0);
    vl_componentparameter<T> mGain;
    vl_componentparameter<T> sGain;
    vl_componentparameter<T> panL;
    vl_componentparameter<T> panR;

    vl_ms()
    {
        setMix(static_cast<T>(0.5));
        panL.target = static_cast<T>(1);
        panR.target = static_cast<T>(1);
    }

    void reset()
    {
        mGain.reset(rate);
        sGain.reset(rate);
        panL.reset(rate);
        panR.reset(rate);
    }
    void tock()
    {
        mGain.tock();
        sGain.tock();
        panL.tock();
        panR.tock();
    }
    void tick()
    {
        mGain.tick();
        sGain.tick();
        panL.tick();
        panR.tick();
    }
    void advance()
    {
        mGain.advance();
        sGain.advance();
        panL.advance();
        panR.advance();
    }

    // m = 0: M only; 0.5: both at 1; 1: S only.
    void setMix(T m)
    {
        const T s = std::min(static_cast<T>(1), static_cast<T>(2) * m);
        const T mm = std::min(static_cast<T>(1), static_cast<T>(2) * (static_cast<T>(1) - m));
        sGain.target = s * s;
        mGain.target = mm * mm;
    }
};

namespace vl {

// The running extreme of |x[i]| over n samples, starting from `start`, as a
// per-sample std::max (Max) or std::min would leave it: each vector lane
// keeps its own with the same comparison (a NaN is passed over alike), and
// the extreme of a set does not depend on the order it is taken in.
template <bool Max, typename T>
[[gnu::always_inline]] inline T extremeOfAbs(const T* x, int n, T start)
{
    typedef T V __attribute__((vector_size(16)));
    using Bits = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
    typedef Bits B __attribute__((vector_size(16)));
    constexpr int kLanes = 16 / sizeof(T);
    const B noSign = B{} + std::numeric_limits<Bits>::max();
    auto pick = [](auto a, auto b) { return Max ? (a < b ? b : a) : (b < a ? b : a); };
    auto abs = [&](V v) { return reinterpret_cast<V>(reinterpret_cast<B>(v) & noSign); };
    V a = V{} + start, b = a;
    int i = 0;
    for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
        V u, v;
        std::memcpy(&u, x + i, sizeof(V));
        std::memcpy(&v, x + i + kLanes, sizeof(V));
        a = pick(a, abs(u));
        b = pick(b, abs(v));
    }
    // Lanes folded onto lane 0 (every lane already holds start).
    a = pick(a, b);
    if constexpr (kLanes == 4) {
        a = pick(a, __builtin_shufflevector(a, a, 2, 3, 0, 1));
        a = pick(a, __builtin_shufflevector(a, a, 1, 0, 3, 2));
    } else {
        a = pick(a, __builtin_shufflevector(a, a, 1, 0));
    }
    T r = a[0];
    for (; i < n; ++i)
        r = pick(r, std::abs(x[i]));
    return r;
}

// Peak and floor of |x[i]| over a piece, for the meters.
template <typename T>
[[gnu::always_inline]] inline T peakOf(const T* x, int n, T start)
{
    return extremeOfAbs<true>(x, n, start);
}

template <typename T>
[[gnu::always_inline]] inline T floorOf(const T* x, int n, T start)
{
    return extremeOfAbs<false>(x, n, start);
}

// True when every x[i] of the run is finite: x - x is +0 for a finite x and
// NaN otherwise, and the bits are or-ed (a compare would keep the loop from
// vectorising).
template <typename T>
[[gnu::always_inline]] inline bool allFinite(const T* x, int n)
{
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    Bits any = 0;
    for (int i = 0; i < n; ++i)
        any |= std::bit_cast<Bits>(static_cast<T>(x[i] - x[i]));
    return any == 0;
}

// Where a run of two input channels holds a non-finite sample, points them
// at copies with such samples as 0. Checking the run costs far less than
// cleaning every sample, and finite input is never copied.
template <typename T>
inline void finiteRun(const T*& a, const T*& b, T* copyA, T* copyB, int n)
{
    if (allFinite(a, n) && allFinite(b, n))
        return;
    for (int i = 0; i < n; ++i) {
        copyA[i] = finiteOrZero(a[i]);
        copyB[i] = finiteOrZero(b[i]);
    }
    a = copyA;
    b = copyB;
}

} // namespace vl

// The front of every chain, sample by sample over a run (its input made
// finite first, vl::finiteRun): the raw input plus the denormal guard (what
// the dry path and an internal key read), and that
// times the input gain through the tube (what the compressors work on). The
// input meter peaks take the result at unity automatic gain; they are kept
// here over the run and handed back by store(). Deferred (float only, the
// tube on): the loop leaves the tube's knee, its make-up and the peaks to
// finish(), which bends the run in vector form.
template <typename T, bool Deferred = false>
class VLInputRun
{
public:
    VLInputRun(const vl_amplifier<T>& input, const vl_tube<T>& tube, const T peaks[2])
        : inv(input.invAutoGain), tubeOn(tube.enabled), peakL(peaks[0]), peakR(peaks[1])
    {
    }

    [[gnu::always_inline]] void step(T inL, T inR, T gain, T drive, T makeup, T& rawL, T& rawR, T& left, T& right)
    {
        rawL = inL + vl::kDenormalEps<T>;
        rawR = inR + vl::kDenormalEps<T>;
        left = rawL * gain;
        right = rawR * gain;
        if constexpr (Deferred) {
            left = left * drive;
            right = right * drive;
            return;
        }
        if (tubeOn) {
            left = vl_tube<T>::shape(left, drive, makeup);
            right = vl_tube<T>::shape(right, drive, makeup);
        }
        peakL = std::max(peakL, std::abs(left * inv));
        peakR = std::max(peakR, std::abs(right * inv));
    }

    // The rest of a deferred run of n samples: knee, make-up, peaks.
    template <typename Makeup>
    [[gnu::always_inline]] void finish(void (*knee)(float*, int), T* left, T* right, Makeup makeup, int n)
    {
        static_assert(Deferred && std::is_same_v<T, float>);
        knee(left, n);
        knee(right, n);
        T scaled[2][128];
        for (int start = 0; start < n; start += 128) {
            const int m = std::min(n - start, 128);
            for (int i = 0; i < m; ++i) {
                left[start + i] = left[start + i] * makeup[start + i];
                right[start + i] = right[start + i] * makeup[start + i];
                scaled[0][i] = left[start + i] * inv;
                scaled[1][i] = right[start + i] * inv;
            }
            peakL = vl::peakOf(scaled[0], m, peakL);
            peakR = vl::peakOf(scaled[1], m, peakR);
        }
    }

    void store(T peaks[2]) const
    {
        peaks[0] = peakL;
        peaks[1] = peakR;
    }

private:
    T inv;
    bool tubeOn;
    T peakL, peakR;
};
