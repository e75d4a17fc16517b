// Feed-forward compressor working on the level above threshold in dB, with
// separate envelopes for the positive and the negative half-wave of the key.
#pragma once

#include "vl_parameter.h"
#include "vl_simd.h"

#include <type_traits>

// The block forms fill their scratch arrays only up to n and read no
// further; GCC cannot see that through the kernels and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

template <typename T>
class vl_compressor
{
public:
    T rate = static_cast<T>(0);
    T threshold = static_cast<T>(0); // dB, as last given to setThreshold
    T ratio = static_cast<T>(1);
    vl_componentparameter<T> attackCoef;
    vl_componentparameter<T> releaseCoef;
    vl_componentparameter<T> inverseThreshold; // 1 / linear threshold
    vl_componentparameter<T> gateLevel;        // linear threshold
    T negativeGateLevel = static_cast<T>(0);   // -(gateLevel.current)
    T envelopePos = static_cast<T>(0);         // dB above threshold, positive half-wave
    T envelopeNeg = static_cast<T>(0);         // same for the negative half-wave
    T slope = static_cast<T>(0);
    vl_componentparameter<T> gainExponent;
    vl_componentparameter<T> makeupGain;
    T gainMeter = static_cast<T>(1); // gain applied to the last sample

    vl_compressor()
    {
        setThreshold(static_cast<T>(0));
        setRatio(static_cast<T>(0), static_cast<T>(10));
        setAttack(static_cast<T>(0), static_cast<T>(0), static_cast<T>(1));
        setRelease(static_cast<T>(0), static_cast<T>(0), static_cast<T>(1));
        setGainReduction();
    }

    void setSampleRate(T newRate)
    {
        rate = newRate;
        reset();
    }

    void reset()
    {
        gateLevel.reset(rate);
        negativeGateLevel = -gateLevel.current;
        inverseThreshold.reset(rate);
        attackCoef.reset(rate);
        releaseCoef.reset(rate);
        gainExponent.reset(rate);
        makeupGain.reset(rate);
        envelopePos = static_cast<T>(0);
        envelopeNeg = static_cast<T>(0);
        tock();
    }

    void tock()
    {
        gateLevel.tock();
        negativeGateLevel = -gateLevel.current;
        inverseThreshold.tock();
        attackCoef.tock();
        releaseCoef.tock();
        gainExponent.tock();
        makeupGain.tock();
    }

    void tick()
    {
        gateLevel.tick();
        inverseThreshold.tick();
        attackCoef.tick();
        releaseCoef.tick();
        gainExponent.tick();
        makeupGain.tick();
        negativeGateLevel = -gateLevel.current;
    }

    // Per-sample step of the smoothed settings, run by the owner before process().
    void advance()
    {
        gateLevel.advance();
        inverseThreshold.advance();
        attackCoef.advance();
        releaseCoef.advance();
        gainExponent.advance();
        makeupGain.advance();
        negativeGateLevel = -gateLevel.current;
    }

    void setThreshold(T dB)
    {
        threshold = dB;
        const T linear = static_cast<T>(std::pow(10.0, static_cast<double>(dB) * 0.05));
        inverseThreshold.target = static_cast<T>(1) / linear;
        gateLevel.target = linear;
        negativeGateLevel = -linear;
    }

    void setRatio(T knob, T limit)
    {
        if (knob < static_cast<T>(0.5)) {
            ratio = static_cast<T>(1) / (static_cast<T>(1) - static_cast<T>(2) * knob);
            slope = static_cast<T>(-2) * (ratio - static_cast<T>(1)) / ratio;
        } else {
            // Also taken by a knob that is not a number.
            const T k = static_cast<T>(2) * knob - static_cast<T>(1);
            ratio = -((limit - static_cast<T>(1)) * (k * k) + static_cast<T>(1));
            slope = static_cast<T>(-2) * (static_cast<T>(3) - (ratio - static_cast<T>(1)) / ratio);
        }
    }

    void setGainReduction()
    {
        const double s = static_cast<double>(slope);
        const double thr = static_cast<double>(threshold);
        gainExponent.target = static_cast<T>(vl::kLn10 / 20.0 * s * 0.5);
        const double x = thr > -30.0 ? thr * -0.06666666666666667 : 2.0;
        makeupGain.target = static_cast<T>(std::exp(vl::kLn10 / 20.0 * s * (thr - x)) *
                                           std::pow(static_cast<double>(inverseThreshold.target), s));
    }

    void setAttack(T percent, T minMs, T maxMs)
    {
        attackCoef.target = timeCoefficient(percent, minMs, maxMs, 5);
    }

    void setRelease(T percent, T minMs, T maxMs)
    {
        releaseCoef.target = timeCoefficient(percent, minMs, maxMs, 4);
    }

    // All settings from the chains' knobs: threshold in dB, ratio knob 0..1,
    // attack and release in percent of their ranges.
    void setControls(T thresholdDb, T ratioKnob, T attackPercent, T releasePercent)
    {
        setThreshold(thresholdDb);
        setRatio(ratioKnob, static_cast<T>(10));
        setGainReduction();
        setAttack(attackPercent, static_cast<T>(0.1), static_cast<T>(500));
        setRelease(releasePercent, static_cast<T>(20), static_cast<T>(1000));
    }

    // The ratio the gain stages scale with: a limiting knob (stored as a
    // negative ratio) counts as the largest ratio, 10.
    T effectiveRatio() const { return ratio < static_cast<T>(0) ? static_cast<T>(10) : ratio; }

    // One sample: reads *key, scales *audio in place. Returns the gain before
    // its limit to 1.
    T process(T* key, T* audio)
    {
        const T g = detect(std::max(*key, static_cast<T>(0)), std::min(*key, static_cast<T>(0)));
        const T applied = std::min(static_cast<T>(1), g);
        gainMeter = applied;
        *audio = *audio * applied;
        return g;
    }

    // Stereo-linked sample: the larger key feeds the positive detector, the
    // smaller the negative one, and one gain scales both audio samples, so
    // the channels are never compressed apart. Equal keys give the gain of
    // the one-channel form keyed by that signal.
    T process(T* keyA, T* keyB, T* audioL, T* audioR)
    {
        const T g = detect(std::max(*keyA, *keyB), std::min(*keyA, *keyB));
        const T applied = std::min(static_cast<T>(1), g);
        gainMeter = applied;
        *audioL = *audioL * applied;
        *audioR = *audioR * applied;
        return g;
    }

    // Longest run the block forms take at once.
    static constexpr int kBlock = 128;

    // Whether a per-sample step would still change a setting.
    bool moving() const
    {
        return gateLevel.moving() || inverseThreshold.moving() || attackCoef.moving() || releaseCoef.moving() ||
               gainExponent.moving() || makeupGain.moving();
    }

    // process() over n <= kBlock samples, stepping the smoothed settings
    // itself (advance() before each sample, so the owner must not); the
    // applied gain of each sample goes to applied[i].
    void processBlock(const T* key, T* audio, T* applied, int n)
    {
        T pos[kBlock], neg[kBlock];
        for (int i = 0; i < n; ++i) {
            pos[i] = std::max(key[i], static_cast<T>(0));
            neg[i] = std::min(key[i], static_cast<T>(0));
        }
        detectBlock(pos, neg, applied, n, key, false);
        applyGains(audio, applied, n);
    }

    // The stereo-linked sample form over n <= kBlock samples: the larger key
    // feeds the positive detector, the smaller the negative one, one gain
    // scales both channels.
    void processBlock(const T* keyA, const T* keyB, T* audioL, T* audioR, T* applied, int n)
    {
        T pos[kBlock], neg[kBlock], passing[kBlock];
        const T gate = gateLevel.current;
        for (int i = 0; i < n; ++i) {
            pos[i] = std::max(keyA[i], keyB[i]);
            neg[i] = std::min(keyA[i], keyB[i]);
            // Mostly at most one half-wave passes its gate: one level per
            // sample serves, and the other is computed alone where both pass.
            passing[i] = pos[i] >= gate ? pos[i] : neg[i];
        }
        detectBlock(pos, neg, applied, n, passing, true);
        for (int i = 0; i < n; ++i) {
            applied[i] = std::min(static_cast<T>(1), applied[i]);
            audioL[i] = audioL[i] * applied[i];
            audioR[i] = audioR[i] * applied[i];
        }
        if (n > 0)
            gainMeter = applied[n - 1];
    }

protected:
    // detect() over n <= kBlock samples, each after advance(): in three
    // passes, so that the costly maths runs over the whole block in vector
    // form where it may (the float form, unless the scalar maths is
    // chosen): the key levels in dB, then the two envelope recursions, then
    // the gains from the envelopes. While a setting moves, or for double,
    // every value is the one the per-sample form gives, bit for bit. With
    // `key` (the one-channel form's key, whose two half-waves pos and neg
    // are, one of them 0; or the linked form's half-wave that passes its
    // gate) one level per sample serves both half-waves; a half-wave that
    // differs from it gets its own level where it passes its gate.
    void detectBlock(const T* pos, const T* neg, T* gain, int n, const T* key, bool linked)
    {
        const vl::simd::Kernels* k = nullptr;
        if constexpr (std::is_same_v<T, float>)
            k = vl::simd::active();
        if (!k || moving()) {
            for (int i = 0; i < n; ++i) {
                advance();
                gain[i] = detect(pos[i], neg[i]);
            }
            return;
        }
        if constexpr (std::is_same_v<T, float>) {
            Settled d(*this, k, pos, neg, key, n, linked);
            Settled::run(d, n);
            d.finish(*this, k, gain, n);
        }
    }

    // The vector path of detectBlock() while every setting is settled (the
    // same for every sample), in its three passes: the constructor takes the
    // levels in dB, run() steps the envelopes of one or two compressors over
    // the piece, finish() writes them back and takes the gains.
    struct Settled
    {
        T dPos[kBlock], dNeg[kBlock], ePos[kBlock], eNeg[kBlock];
        const T *pos, *neg, *key, *dN;
        T inv, gate, negGate, atk, rel, envPos, envNeg;
        // Whether a half-wave that passes its gate can differ from the key,
        // so that it needs a level of its own: never in the one-channel form
        // while the gate lies above 0 (the other half-wave is 0 there), and
        // in the linked form only for the smaller key (the larger one is the
        // key whenever it passes).
        bool ownPos, ownNeg;

        Settled(const vl_compressor& c, const vl::simd::Kernels* k, const T* p, const T* q, const T* keys, int n,
                bool linked)
            : pos(p), neg(q), key(keys), dN(keys ? dPos : dNeg), inv(c.inverseThreshold.current),
              gate(c.gateLevel.current), negGate(c.negativeGateLevel), atk(c.attackCoef.current),
              rel(c.releaseCoef.current), envPos(c.envelopePos), envNeg(c.envelopeNeg)
        {
            const bool gatesApart = gate > static_cast<T>(0) && negGate < static_cast<T>(0);
            ownPos = keys && !(gatesApart || linked);
            ownNeg = keys && !(gatesApart && !linked);
            // (The kernels are float only; the double form never gets here.)
            if constexpr (std::is_same_v<T, float>) {
                k->levelDb(keys ? keys : p, inv, dPos, n);
                if (!keys)
                    k->levelDb(q, inv, dNeg, n);
            }
        }

        // One envelope's recursion, on locals (members could alias the
        // arrays the loop writes, which would keep them in memory).
        struct Lane
        {
            const T *d, *half, *key;
            T *out;
            T gate, inv, atk, rel, env;
            bool negative, own;

            // The key's level is that of the half-wave it lies in; below its
            // gate a half-wave follows 1e-18 at the release rate, as
            // follow() in halfWave() does.
            [[gnu::always_inline]] void step(int i)
            {
                const T h = half[i];
                const bool above = negative ? h <= gate : h >= gate;
                T level = above ? d[i] : vl::kTiny<T>;
                if (own && above && h != key[i]) [[unlikely]]
                    level = conv_V2dB(static_cast<T>(std::abs(h) * inv));
                const T coefficient = above && level > env ? atk : rel;
                follow(env, level, coefficient);
                out[i] = env;
            }
        };
        Lane lane(bool negative)
        {
            return negative ? Lane{dN, neg, key, eNeg, negGate, inv, atk, rel, envNeg, true, ownNeg}
                            : Lane{dPos, pos, key, ePos, gate, inv, atk, rel, envPos, false, ownPos};
        }

        static void run(Settled& a, int n)
        {
            Lane p = a.lane(false), q = a.lane(true);
            for (int i = 0; i < n; ++i) {
                p.step(i);
                q.step(i);
            }
            a.envPos = p.env;
            a.envNeg = q.env;
        }

        // Two compressors side by side: four independent recursions.
        static void run(Settled& a, Settled& b, int n)
        {
            Lane p = a.lane(false), q = a.lane(true), r = b.lane(false), t = b.lane(true);
            for (int i = 0; i < n; ++i) {
                p.step(i);
                q.step(i);
                r.step(i);
                t.step(i);
            }
            a.envPos = p.env;
            a.envNeg = q.env;
            b.envPos = r.env;
            b.envNeg = t.env;
        }

        void finish(vl_compressor& c, const vl::simd::Kernels* k, T* gain, int n)
        {
            c.envelopePos = envPos;
            c.envelopeNeg = envNeg;
            if constexpr (std::is_same_v<T, float>)
                k->envelopeGain(ePos, eNeg, c.gainExponent.current, c.makeupGain.current, gain, n);
        }
    };

public:
    // processBlock() of two compressors over the same n samples. While both
    // are settled in the vector path their envelope recursions run side by
    // side (four independent chains instead of two after two); the results
    // are those of the two calls.
    static void processBlockPair(vl_compressor& a, const T* keyA, T* audioA, T* appliedA, vl_compressor& b,
                                 const T* keyB, T* audioB, T* appliedB, int n)
    {
        const vl::simd::Kernels* k = nullptr;
        if constexpr (std::is_same_v<T, float>)
            k = vl::simd::active();
        if (!k || a.moving() || b.moving()) {
            a.processBlock(keyA, audioA, appliedA, n);
            b.processBlock(keyB, audioB, appliedB, n);
            return;
        }
        if constexpr (std::is_same_v<T, float>) {
            T posA[kBlock], negA[kBlock], posB[kBlock], negB[kBlock];
            for (int i = 0; i < n; ++i) {
                posA[i] = std::max(keyA[i], static_cast<T>(0));
                negA[i] = std::min(keyA[i], static_cast<T>(0));
                posB[i] = std::max(keyB[i], static_cast<T>(0));
                negB[i] = std::min(keyB[i], static_cast<T>(0));
            }
            Settled da(a, k, posA, negA, keyA, n, false), db(b, k, posB, negB, keyB, n, false);
            Settled::run(da, db, n);
            da.finish(a, k, appliedA, n);
            db.finish(b, k, appliedB, n);
            a.applyGains(audioA, appliedA, n);
            b.applyGains(audioB, appliedB, n);
        }
    }

protected:
    // Limits the gains to 1 and scales the audio by them.
    void applyGains(T* audio, T* applied, int n)
    {
        for (int i = 0; i < n; ++i) {
            applied[i] = std::min(static_cast<T>(1), applied[i]);
            audio[i] = audio[i] * applied[i];
        }
        if (n > 0)
            gainMeter = applied[n - 1];
    }

    T timeCoefficient(T percent, T minMs, T maxMs, int power) const
    {
        const double t = static_cast<double>(minMs) +
                         static_cast<double>(maxMs - minMs) *
                             std::pow(static_cast<double>(percent) * 0.01, power);
        // At rate 0 the exponent is -inf and the coefficient 0 (instant).
        return static_cast<T>(std::exp(-1.0 / (t * static_cast<double>(rate) * 0.001)));
    }

    static void follow(T& envelope, T d, T coefficient) { envelope = (envelope - d) * coefficient + d; }

    // One half-wave: above the gate the envelope follows its level over the
    // threshold in dB (attack up, release down); below it, it releases
    // towards 1e-18.
    void halfWave(T& envelope, T magnitude, bool aboveGate)
    {
        if (aboveGate) {
            const T d = conv_V2dB(static_cast<T>(magnitude * inverseThreshold.current));
            follow(envelope, d, d > envelope ? attackCoef.current : releaseCoef.current);
        } else {
            follow(envelope, vl::kTiny<T>, releaseCoef.current);
        }
    }

    // Envelopes from the positive detector input p (>= 0) and the negative n
    // (<= 0); returns the unlimited gain. Shared with the linked form that
    // feeds the larger and the smaller of two keys.
    T detect(T p, T n)
    {
        halfWave(envelopePos, std::abs(p), p >= gateLevel.current);
        halfWave(envelopeNeg, std::abs(n), n <= negativeGateLevel);
        // Gate and inverse threshold are rounded apart, so a key right at the
        // gate can leave an envelope a hair below 0; its power would be NaN.
        const double e = static_cast<double>(static_cast<T>(0.8));
        const T s = static_cast<T>(std::pow(static_cast<double>(std::max(envelopePos, static_cast<T>(0))), e)) +
                    static_cast<T>(std::pow(static_cast<double>(std::max(envelopeNeg, static_cast<T>(0))), e));
        return static_cast<T>(std::exp(static_cast<double>(s * gainExponent.current))) * makeupGain.current;
    }
};

#pragma GCC diagnostic pop
