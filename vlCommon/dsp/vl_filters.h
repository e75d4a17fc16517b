// Side-chain filter (one-pole high-pass with an automatic cutoff, optional
// one-pole low-pass) and the phase rotator (second-order all-passes plus a
// DC blocker), with their filter stages.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vl_parameter.h"

template <typename T>
struct VLOnePole
{
    T rate = static_cast<T>(44100);
    T frequency = static_cast<T>(1000);
    T a = static_cast<T>(0); // 1 - e
    T b = static_cast<T>(0); // -e
    T s = static_cast<T>(0);

    void calcFilterCoeffs()
    {
        const double e =
            std::exp(-2.0 * vl::kPi * static_cast<double>(frequency) / static_cast<double>(rate));
        a = static_cast<T>(1.0 - e);
        b = static_cast<T>(-e);
    }

    // Low-pass step; the high-pass is the input minus this.
    T process(T u)
    {
        const T y = a * u - b * s;
        s = y;
        return y;
    }
};

// Key filter. The two integer arguments are fixed at (1, 1) by every user.
// Four groups of eight stages; only the first of each group runs:
// 0 channel-0 high-pass, 8 channel-0 low-pass, 16 channel-1 high-pass,
// 24 channel-1 low-pass.
template <typename T, int Channels = 1, int Order = 1>
class vl_sceq
{
public:
    static constexpr int kFilterCount = 32;
    static constexpr int kHP0 = 0, kLP0 = 8, kHP1 = 16, kLP1 = 24;

    T rate = static_cast<T>(0);
    vl_componentparameter<T> cutoffHP;          // nominal high-pass cutoff, Hz
    vl_componentparameter<T> cutoffLP;          // low-pass cutoff, Hz
    bool lpEnabled = false;
    vl_componentparameter<T> cutoffHPEffective; // what the high-passes get, Hz
    VLOnePole<T> filters[kFilterCount];

    vl_sceq()
    {
        for (auto& f : filters)
            f.calcFilterCoeffs();
    }

    void setSampleRate(T newRate)
    {
        rate = newRate;
        for (auto& f : filters) {
            f.rate = newRate;
            f.a = f.b = f.s = static_cast<T>(0);
            f.calcFilterCoeffs();
        }
        reset();
    }

    // Coefficients come back at the next tick() or tock().
    void reset()
    {
        cutoffHP.reset(rate);
        cutoffLP.reset(rate);
        cutoffHPEffective.reset(rate);
        for (auto& f : filters)
            f.a = f.b = f.s = static_cast<T>(0);
        for (auto& c : computed)
            c.valid = false;
    }

    void tock()
    {
        cutoffHP.tock();
        cutoffHPEffective.tock();
        cutoffLP.tock();
        updateCutoffs();
    }

    void tick()
    {
        cutoffHP.tick();
        cutoffHPEffective.tick();
        cutoffLP.tick();
        updateCutoffs();
    }

    void advance()
    {
        cutoffHP.advance();
        cutoffLP.advance();
        cutoffHPEffective.advance();
    }

    // The automatic cutoff `autoHz` falls to 0 as thr rises from thrRef to 0
    // and as knob falls from knobRef to 0; it never exceeds the low-pass
    // cutoff (write that target first) and never undercuts hp.
    void setCutoffHP(T hp, T autoHz, T thr, T thrRef, T knob, T knobRef)
    {
        const T h = rate * static_cast<T>(0.5);
        cutoffHP.target = std::min(hp, h);
        T e = std::min(autoHz, h);
        if (thr >= thrRef)
            e = e * thr / thrRef;
        if (knob <= knobRef)
            e = e * knob / knobRef;
        cutoffHPEffective.target = std::max(cutoffHP.target, std::min(e, cutoffLP.target));
    }

    // The chains' key filter settings. With the filter switched off the key
    // is high-passed at a fixed 74 Hz (before the automatic coupling) and not
    // low-passed; a soloed key is heard through the set cutoffs alone.
    void setKeyCutoffs(bool filterOn, bool solo, T hp, T lp, T thr, T knob)
    {
        const T nyquist = rate * static_cast<T>(0.5);
        lpEnabled = filterOn;
        cutoffLP.target = std::min(lp, nyquist);
        if (solo) {
            const T h = std::min(filterOn ? hp : static_cast<T>(0), nyquist);
            cutoffHP.target = h;
            cutoffHPEffective.target = h;
        } else {
            setCutoffHP(filterOn ? hp : static_cast<T>(74), static_cast<T>(74), thr, static_cast<T>(-30), knob,
                        static_cast<T>(0.5));
        }
    }

    // One key sample of channel 0 or 1: high-pass, then the low-pass when on.
    T processChannel(int channel, T x)
    {
        const int base = channel == 0 ? 0 : kHP1;
        const T u = x + vl::kDenormalEps<T>;
        T y = u - filters[base].process(u);
        if (lpEnabled)
            y = filters[base + kLP0].process(y + vl::kDenormalEps<T>);
        return y;
    }

    // Both key channels, each through its own stages with the shared cutoffs.
    void process(T* left, T* right)
    {
        *left = processChannel(0, *left);
        *right = processChannel(1, *right);
    }

    // processChannel() of two channels (of one filter or of two, never the
    // same one twice) for a run of samples, side by side in lanes 0 and 1
    // of a vector: each lane takes the operations of processChannel(), so
    // the results are the same bit for bit. The state stays in registers
    // until store(), so each recursion waits only on its own arithmetic,
    // not on a store and reload. Where a lane's low-pass is off, that
    // lane's low-pass still runs on the side, unused and never stored. The
    // cutoffs must not change during the run.
    class ChannelPair
    {
    public:
        typedef T V __attribute__((vector_size(16)));

        ChannelPair(vl_sceq& eqA, int channelA, vl_sceq& eqB, int channelB)
            : fa(eqA.filters + (channelA == 0 ? 0 : kHP1)), fb(eqB.filters + (channelB == 0 ? 0 : kHP1))
        {
            ha = V{fa[0].a, fb[0].a};
            hb = V{fa[0].b, fb[0].b};
            hs = V{fa[0].s, fb[0].s};
            la = V{fa[kLP0].a, fb[kLP0].a};
            lb = V{fa[kLP0].b, fb[kLP0].b};
            ls = V{fa[kLP0].s, fb[kLP0].s};
            lpA = eqA.lpEnabled;
            lpB = eqB.lpEnabled;
            lpMask = Bits{lpA ? Bit(-1) : Bit(0), lpB ? Bit(-1) : Bit(0)};
        }
        [[gnu::always_inline]] V step(V x)
        {
            const V eps = V{} + vl::kDenormalEps<T>;
            const V u = x + eps;
            const V h = ha * u - hb * hs;
            hs = h;
            const V v = u - h;
            const V w = v + eps;
            const V l = la * w - lb * ls;
            ls = l;
            return reinterpret_cast<V>((reinterpret_cast<Bits>(l) & lpMask) | (reinterpret_cast<Bits>(v) & ~lpMask));
        }
        void store() const
        {
            fa[0].s = hs[0];
            fb[0].s = hs[1];
            if (lpA)
                fa[kLP0].s = ls[0];
            if (lpB)
                fb[kLP0].s = ls[1];
        }

    private:
        using Bit = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
        typedef Bit Bits __attribute__((vector_size(16)));
        VLOnePole<T>* fa;
        VLOnePole<T>* fb;
        V ha, hb, hs, la, lb, ls;
        Bits lpMask;
        bool lpA, lpB;
    };

private:
    static T limitCutoff(T value, T filterRate)
    {
        if (value < static_cast<T>(0.1))
            return static_cast<T>(0.1);
        return std::min(filterRate / static_cast<T>(2), value);
    }

    void updateCutoffs()
    {
        for (int i : {kHP0, kHP1})
            setCutoff(i, limitCutoff(cutoffHPEffective.current, filters[i].rate));
        for (int i : {kLP0, kLP1})
            setCutoff(i, limitCutoff(cutoffLP.current, filters[i].rate));
    }

    // The exponential runs at every tick only while a cutoff moves: the
    // coefficients of an unchanged frequency and rate are the ones in place.
    void setCutoff(int i, T frequency)
    {
        VLOnePole<T>& f = filters[i];
        Computed& c = computed[i / kLP0];
        f.frequency = frequency;
        if (c.valid && std::memcmp(&c.frequency, &frequency, sizeof(T)) == 0 &&
            std::memcmp(&c.rate, &f.rate, sizeof(T)) == 0 && std::memcmp(&c.a, &f.a, sizeof(T)) == 0 &&
            std::memcmp(&c.b, &f.b, sizeof(T)) == 0)
            return;
        f.calcFilterCoeffs();
        c = Computed{true, frequency, f.rate, f.a, f.b};
    }

    // Frequency and rate behind the coefficients of each used filter.
    struct Computed
    {
        bool valid = false;
        T frequency, rate, a, b;
    };
    Computed computed[4];
};

// Second-order all-pass (unity magnitude, phase turning around frequency).
template <typename T>
struct VLAllpass
{
    T rate = static_cast<T>(44100);
    T frequency = static_cast<T>(1000);
    T Q = static_cast<T>(0.1);
    T b0 = static_cast<T>(0), b1 = static_cast<T>(0), b2 = static_cast<T>(0);
    T a1 = static_cast<T>(0), a2 = static_cast<T>(0);
    T x1 = static_cast<T>(0), x2 = static_cast<T>(0), y1 = static_cast<T>(0), y2 = static_cast<T>(0);

    void calcFilterCoeffs()
    {
        const double w = 2.0 * vl::kPi * static_cast<double>(frequency) / static_cast<double>(rate);
        const double alpha = std::sin(w) / (2.0 * static_cast<double>(Q));
        b0 = static_cast<T>((1.0 - alpha) / (1.0 + alpha));
        b1 = static_cast<T>(-2.0 * std::cos(w) / (1.0 + alpha));
        b2 = static_cast<T>((1.0 + alpha) / (1.0 + alpha));
        a1 = b1;
        a2 = b0;
    }

    void clearState() { x1 = x2 = y1 = y2 = static_cast<T>(0); }

    T process(T x)
    {
        const T y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Phase rotator: Stages all-passes at 200 Hz per channel with Q = amount,
// then a DC blocker (40 ms) and a fixed -0.2 dB.
template <typename T, int Stages = 4>
class vl_polerotator
{
public:
    static constexpr int kAllpassCount = 2 * Stages;

    T rate = static_cast<T>(0);
    vl_componentparameter<T> amount;
    VLAllpass<T> allpass[kAllpassCount]; // left 0..Stages-1, right Stages..
    T dcCoef = static_cast<T>(0);       // 25 / rate
    T dcStateL = static_cast<T>(0);
    T dcStateR = static_cast<T>(0);
    T outputGain = conv_dB2V(static_cast<T>(-0.2));

    vl_polerotator()
    {
        for (auto& ap : allpass)
            ap.calcFilterCoeffs();
        amount.target = static_cast<T>(0.44);
        for (auto& ap : allpass) {
            ap.frequency = static_cast<T>(200);
            ap.calcFilterCoeffs();
        }
    }

    void setSampleRate(T newRate)
    {
        rate = newRate;
        for (auto& ap : allpass) {
            ap.rate = newRate;
            ap.clearState();
            ap.calcFilterCoeffs();
        }
        dcCoef = static_cast<T>(25) / newRate;
        dcStateL = dcStateR = static_cast<T>(0);
        reset();
    }

    void reset()
    {
        amount.reset(rate);
        for (auto& ap : allpass)
            ap.clearState();
        dcStateL = dcStateR = static_cast<T>(0);
    }

    void tock()
    {
        amount.tock();
        applyAmount();
    }

    void tick()
    {
        amount.tick();
        applyAmount();
    }

    void advance() { amount.advance(); }

    void process(T* left, T* right)
    {
        T l = *left;
        T r = *right;
        for (int i = Stages - 1; i >= 0; --i)
            l = allpass[i].process(l);
        for (int i = kAllpassCount - 1; i >= Stages; --i)
            r = allpass[i].process(r);
        *left = blockDC(l, dcStateL) * outputGain;
        *right = blockDC(r, dcStateR) * outputGain;
    }

    // process() over n samples. When every section holds the same
    // coefficients in the all-pass form (b2 exactly 1, a1 = b1, a2 = b0, as
    // calcFilterCoeffs leaves them), the sections run on local state with
    // the products that are exactly their factors left out: the results are
    // those of process(), bit for bit.
    void processBlock(T* left, T* right, int n)
    {
        if (!sharedAllpassForm()) {
            for (int i = 0; i < n; ++i)
                process(&left[i], &right[i]);
            return;
        }
        runStereo(left, right, n);
    }

private:
    static bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

    bool sharedAllpassForm() const
    {
        const VLAllpass<T>& f = allpass[0];
        if (!(f.b2 == static_cast<T>(1) && sameBits(f.a1, f.b1) && sameBits(f.a2, f.b0)))
            return false;
        for (const auto& ap : allpass)
            if (!(sameBits(ap.b0, f.b0) && sameBits(ap.b1, f.b1) && sameBits(ap.b2, f.b2) &&
                  sameBits(ap.a1, f.a1) && sameBits(ap.a2, f.a2)))
                return false;
        return true;
    }

    // Both channels at once, left in lane 0 and right in lane 1 of a vector
    // (the lanes take the same operations as the scalar code); sections run
    // from the last to the first, as in process().
    void runStereo(T* left, T* right, int n)
    {
        if (chainedState()) {
            runChained(left, right, n);
            return;
        }
        typedef T V __attribute__((vector_size(16)));
        const T b0 = allpass[0].b0, b1 = allpass[0].b1;
        const V vb0 = V{} + b0, vb1 = V{} + b1;
        V x1[Stages], x2[Stages], y1[Stages], y2[Stages];
        for (int k = 0; k < Stages; ++k) {
            const VLAllpass<T>& l = allpass[k];
            const VLAllpass<T>& r = allpass[Stages + k];
            x1[k] = V{l.x1, r.x1};
            x2[k] = V{l.x2, r.x2};
            y1[k] = V{l.y1, r.y1};
            y2[k] = V{l.y2, r.y2};
        }
        V dc = V{dcStateL, dcStateR};
        const V coef = V{} + dcCoef, gain = V{} + outputGain;
        for (int i = 0; i < n; ++i) {
            V x = V{left[i], right[i]};
#pragma GCC unroll 16
            for (int k = Stages - 1; k >= 0; --k) {
                const V y = vb0 * x + vb1 * x1[k] + x2[k] - vb1 * y1[k] - vb0 * y2[k];
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
                x = y;
            }
            const V out = x - dc;
            dc = dc + coef * (x - dc);
            const V g = out * gain;
            left[i] = g[0];
            right[i] = g[1];
        }
        dcStateL = dc[0];
        dcStateR = dc[1];
        for (int k = 0; k < Stages; ++k) {
            VLAllpass<T>& l = allpass[k];
            VLAllpass<T>& r = allpass[Stages + k];
            l.x1 = x1[k][0], r.x1 = x1[k][1];
            l.x2 = x2[k][0], r.x2 = x2[k][1];
            l.y1 = y1[k][0], r.y1 = y1[k][1];
            l.y2 = y2[k][0], r.y2 = y2[k][1];
        }
    }

    // Each section's input history is the output history of the section
    // before it, as running them in a cascade leaves it (only a state set
    // from outside can break it).
    bool chainedState() const
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k + 1 < Stages; ++k) {
                const VLAllpass<T>& a = allpass[c * Stages + k];
                const VLAllpass<T>& b = allpass[c * Stages + k + 1];
                if (!(sameBits(a.x1, b.y1) && sameBits(a.x2, b.y2)))
                    return false;
            }
        return true;
    }

    // runStereo() on chained state: one history per joint between sections
    // (s[Stages] the input, s[k] section k's output), which keeps the whole
    // state in registers. Every section computes from the histories before
    // the sample, then they all move on: the same operations on the same
    // values as section by section.
    void runChained(T* left, T* right, int n)
    {
        typedef T V __attribute__((vector_size(16)));
        const T b0 = allpass[0].b0, b1 = allpass[0].b1;
        const V vb0 = V{} + b0, vb1 = V{} + b1;
        V s1[Stages + 1], s2[Stages + 1];
        for (int k = 0; k <= Stages; ++k) {
            const int at = k < Stages ? k : Stages - 1;
            const VLAllpass<T>& l = allpass[at];
            const VLAllpass<T>& r = allpass[Stages + at];
            s1[k] = k < Stages ? V{l.y1, r.y1} : V{l.x1, r.x1};
            s2[k] = k < Stages ? V{l.y2, r.y2} : V{l.x2, r.x2};
        }
        V dc = V{dcStateL, dcStateR};
        const V coef = V{} + dcCoef, gain = V{} + outputGain;
        for (int i = 0; i < n; ++i) {
            V out[Stages + 1];
            out[Stages] = V{left[i], right[i]};
#pragma GCC unroll 16
            for (int k = Stages - 1; k >= 0; --k)
                out[k] = vb0 * out[k + 1] + vb1 * s1[k + 1] + s2[k + 1] - vb1 * s1[k] - vb0 * s2[k];
#pragma GCC unroll 16
            for (int k = 0; k <= Stages; ++k) {
                s2[k] = s1[k];
                s1[k] = out[k];
            }
            const V x = out[0];
            const V o = x - dc;
            dc = dc + coef * (x - dc);
            const V g = o * gain;
            left[i] = g[0];
            right[i] = g[1];
        }
        dcStateL = dc[0];
        dcStateR = dc[1];
        for (int k = 0; k < Stages; ++k) {
            VLAllpass<T>& l = allpass[k];
            VLAllpass<T>& r = allpass[Stages + k];
            l.x1 = s1[k + 1][0], r.x1 = s1[k + 1][1];
            l.x2 = s2[k + 1][0], r.x2 = s2[k + 1][1];
            l.y1 = s1[k][0], r.y1 = s1[k][1];
            l.y2 = s2[k][0], r.y2 = s2[k][1];
        }
    }

    T blockDC(T x, T& s) const
    {
        const T y = x - s;
        s = s + dcCoef * (x - s);
        return y;
    }

    // Runs at every tick: the sections share rate and frequency, so one sine
    // and cosine serve all of them, and none while the amount, rate and
    // frequency are those the coefficients in place came from.
    void applyAmount()
    {
        const VLAllpass<T>& first = allpass[0];
        const T q = amount.current;
        if (unchangedSince(q))
            return;
        for (auto& ap : allpass) {
            ap.Q = amount.current;
            if (&ap != &first && ap.rate == first.rate && ap.frequency == first.frequency) {
                ap.b0 = first.b0;
                ap.b1 = first.b1;
                ap.b2 = first.b2;
                ap.a1 = first.a1;
                ap.a2 = first.a2;
            } else {
                ap.calcFilterCoeffs();
            }
        }
        applied = Applied{true, q, first};
    }

    // Whether every section holds what applying q would give it again: the
    // same Q, rate and frequency as at the last application, and its
    // coefficients.
    bool unchangedSince(T q) const
    {
        if (!applied.valid || !sameBits(applied.q, q))
            return false;
        const VLAllpass<T>& a = applied.section;
        for (const auto& ap : allpass)
            if (!(sameBits(ap.Q, q) && sameBits(ap.rate, a.rate) && sameBits(ap.frequency, a.frequency) &&
                  sameBits(ap.b0, a.b0) && sameBits(ap.b1, a.b1) && sameBits(ap.b2, a.b2) &&
                  sameBits(ap.a1, a.a1) && sameBits(ap.a2, a.a2)))
                return false;
        return true;
    }

    struct Applied
    {
        bool valid = false;
        T q;
        VLAllpass<T> section; // the first section as the application left it
    };
    Applied applied;
};
