// Gain stages held by the chains: amplifier (gain, dry/wet, balance), tube
// soft clipper, saturator levels and mid/side gains. Only the tube has an
// audio operation; the chains apply the others' current values inline.
#pragma once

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

private:
    T shape(T x) const
    {
        T y = x * drive.current;
        const T m = std::abs(y);
        if (m > static_cast<T>(0.7)) {
            // 3.33333333 is the decimal constant the curve was tuned with.
            const double bent = 0.7 + 0.3 * (1.0 - std::exp((0.7 - static_cast<double>(m)) * 3.33333333));
            y = static_cast<T>(y < static_cast<T>(0) ? -bent : bent);
        }
        return y * makeup.current;
    }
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

// The front of every chain, one sample pair: the raw input plus the denormal
// guard (what the dry path and an internal key read), and that times the
// input gain through the tube (what the compressors work on). The input
// meter peaks take the result at unity automatic gain.
template <typename T>
struct VLInputPair
{
    T rawL, rawR, left, right;

    VLInputPair(T inL, T inR, const vl_amplifier<T>& input, vl_tube<T>& tube, T peaks[2])
        : rawL(inL + vl::kDenormalEps<T>), rawR(inR + vl::kDenormalEps<T>), left(rawL * input.gain.current),
          right(rawR * input.gain.current)
    {
        tube.process(&left, &right);
        peaks[0] = std::max(peaks[0], std::abs(left * input.invAutoGain));
        peaks[1] = std::max(peaks[1], std::abs(right * input.invAutoGain));
    }
};
