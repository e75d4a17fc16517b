/*
 * Checks vl_compressor in every precision listed in Precisions. It covers the ratio, slope, gain
 * exponent and make-up derived from knob and threshold, the attack and release coefficients, the
 * settled gain law and the envelope step response. It also covers the two half-wave envelopes,
 * keys exactly at the gate, and the linked two-key pass. Each test builds its compressor through
 * makeCompressor, which applies the settings and then tock(), so the ramped values sit at their
 * targets before the first sample. The linked tests compare against a one-channel pass with
 * sameBits, so any rounding difference between the two paths fails them.
 */
#include "precision.h"
#include "vl_compressor.h"

#include <cstring>
#include <random>
#include <vector>

template <typename T>
class CompressorTest : public ::testing::Test {};
// Every TYPED_TEST below runs once for each type in Precisions, with TypeParam as the sample type.
TYPED_TEST_SUITE(CompressorTest, Precisions);

namespace {

// Compressor with the chains' settings, jumped to its targets.
template <typename T>
vl_compressor<T> makeCompressor(double rate, double thr, double knob, double attackPct = 40, double releasePct = 45)
{
    vl_compressor<T> c;
    c.setSampleRate(static_cast<T>(rate));
    c.setThreshold(static_cast<T>(thr));
    c.setRatio(static_cast<T>(knob), static_cast<T>(10));
    // setGainReduction comes after both setThreshold and setRatio; the block tests likewise call
    // it again after every threshold change.
    c.setGainReduction();
    c.setAttack(static_cast<T>(attackPct), static_cast<T>(0.1), static_cast<T>(500));
    c.setRelease(static_cast<T>(releasePct), static_cast<T>(20), static_cast<T>(1000));
    // tock() moves each ramped value straight to its target, so tests can read .current at once
    // instead of waiting for ticks and advances to ramp it.
    c.tock();
    return c;
}

} // namespace

TYPED_TEST(CompressorTest, RatioSlopeExponentAndMakeUp)
{
    using T = TypeParam;
    // In every row the expected exponent is the slope times ln(10)/40, e.g. -1.6 * 0.0575646 =
    // -0.0921034 for knob 0.4. The make-up values fit 10^(dB/20) with dB = -slope * min(-thr, 30)
    // / 15, e.g. knob 0.75 at -15 gives 3.3846 dB and 1.47649.
    struct Case { double knob, thr, ratio, slope, exponent, makeup; };
    const Case cases[] = {
        {0, 0, 1.0, 0, 0, 1.0},
        {0, -40, 1.0, 0, 0, 1.0},
        {0.25, 0, 2.0, -1.0, -0.057564627324851146, 1.0},
        {0.25, -15, 2.0, -1.0, -0.057564627324851146, 1.1220184543019636},
        {0.25, -6, 2.0, -1.0, -0.057564627324851146, 1.0471285480508996},
        {0.4, -15, 5.000000000000001, -1.6, -0.09210340371976183, 1.2022644346174134},
        {0.5, -15, -1.0, -2.0, -0.11512925464970229, 1.2589254117941677}, // 10^(2/20)
        {0.5, -40, -1.0, -2.0, -0.11512925464970229, 1.5848931924611147}, // capped: 10^(4/20)
        {0.75, -15, -3.25, -3.3846153846153846, -0.19483412325334235, 1.4764908816142603},
        {1.0, 0, -10.0, -3.8, -0.21874558383443435, 1.0},
        {1.0, -40, -10.0, -3.8, -0.21874558383443435, 2.398832919019497},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "knob " << c.knob << " thr " << c.thr);
        auto comp = makeCompressor<T>(44100, c.thr, c.knob);
        EXPECT_CLOSE_N(T, comp.ratio, c.ratio, 2);
        EXPECT_CLOSE_N(T, comp.slope, c.slope, 2);
        EXPECT_CLOSE_N(T, comp.gainExponent.current, c.exponent, 2);
        EXPECT_CLOSE_N(T, comp.makeupGain.current, c.makeup, 8);
    }
}

TYPED_TEST(CompressorTest, AttackAndReleaseCoefficientsAt44100)
{
    using T = TypeParam;
    // Each coefficient fits exp(-1 / (ms * rate / 1000)): 0.1 ms at 44100 Hz is 4.41 samples, and
    // exp(-1 / 4.41) = 0.79711. The trailing comments give the time each percentage maps to.
    struct Case { double pct, minMs, maxMs; bool attack; double coef; };
    const Case cases[] = {
        {40, 0.1, 500, true, 0.9956645620250266},    // 5.219 ms
        {0, 0.1, 500, true, 0.7971141629458126},     // 0.1 ms
        {100, 0.1, 500, true, 0.9999546495544397},   // 500 ms
        {45, 20, 1000, false, 0.9996233107574183},   // 60.19 ms
        {100, 20, 1000, false, 0.9999773245201311},  // 1000 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        vl_compressor<T> comp;
        comp.setSampleRate(static_cast<T>(44100));
        if (c.attack)
            comp.setAttack(static_cast<T>(c.pct), static_cast<T>(c.minMs), static_cast<T>(c.maxMs));
        else
            comp.setRelease(static_cast<T>(c.pct), static_cast<T>(c.minMs), static_cast<T>(c.maxMs));
        // Only the target is read, because nothing here ticks or tocks the ramps.
        EXPECT_CLOSE(T, (c.attack ? comp.attackCoef.target : comp.releaseCoef.target), c.coef);
    }
    // Before any rate the coefficients are 0: instant.
    vl_compressor<T> fresh;
    EXPECT_EQ(fresh.attackCoef.target, static_cast<T>(0));
    EXPECT_EQ(fresh.releaseCoef.target, static_cast<T>(0));
    // gainMeter starts at 1, unity gain, before any sample is processed.
    EXPECT_EQ(fresh.gainMeter, static_cast<T>(1));
}

TYPED_TEST(CompressorTest, SettledGainForConstantKey)
{
    using T = TypeParam;
    // Steady positive key L dB above threshold: the positive envelope settles
    // at L, the negative one at 1e-18, so gain = min(1, exp(L^0.8 * exponent) * makeup).
    struct Case { double thr, knob, keyDb; };
    // Attack and release are both 0%, the shortest times, and 44100 samples of constant key let
    // the envelopes settle. For example, thr -20 with a -8 dB key gives L = 12 and a gain of
    // min(1, exp(12^0.8 * exponent) * make-up).
    const Case cases[] = {{-20, 0.25, -8}, {-20, 0.5, 0}, {-40, 1.0, -10}, {-6, 0.4, -3}, {-30, 0.75, -36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "thr " << c.thr << " knob " << c.knob << " key " << c.keyDb);
        auto comp = makeCompressor<T>(44100, c.thr, c.knob, 0, 0);
        const T key = static_cast<T>(std::pow(10.0, c.keyDb / 20));
        T gain = 1;
        for (int i = 0; i < 44100; ++i) {
            T k = key;
            T audio = 1;
            // Audio of 1 makes the processed sample equal to the applied gain, which is then
            // compared with gainMeter.
            comp.process(&k, &audio);
            gain = audio;
        }
        // A key below the threshold, as -36 dB against -30, gives L = 0, so the expected gain
        // reduces to min(1, make-up).
        const double L = std::max(0.0, c.keyDb - c.thr);
        // 0.8 is rounded through T first, so in float the reference raises L to float's value of
        // 0.8 rather than the double one.
        const double e = static_cast<double>(static_cast<T>(0.8));
        const double expected =
            std::min(1.0, std::exp(std::pow(L, e) * static_cast<double>(comp.gainExponent.current)) *
                              static_cast<double>(comp.makeupGain.current));
        EXPECT_NEAR(static_cast<double>(gain), expected, sizeof(T) == 4 ? 2e-5 : 1e-12);
        EXPECT_EQ(comp.gainMeter, gain);
        EXPECT_LE(gain, static_cast<T>(1));
    }
}

TYPED_TEST(CompressorTest, StepResponseFollowsAttackThenRelease)
{
    using T = TypeParam;
    // Default attack is 40% and release 45%. The reference recursion uses the coefficients the
    // compressor itself derived, so only the envelope law is under test.
    auto comp = makeCompressor<T>(44100, -20, 0.5);
    const double a = static_cast<double>(comp.attackCoef.current);
    const double r = static_cast<double>(comp.releaseCoef.current);
    const T key = static_cast<T>(1); // 20 dB above threshold, positive only
    double env = 0;
    for (int i = 0; i < 2000; ++i) {
        T k = key, audio = 1;
        comp.process(&k, &audio);
        // The positive envelope, in dB above threshold, starts at 0 and moves toward 20 by the
        // attack coefficient each sample, giving env(n) = 20 * (1 - a^n).
        env = (env - 20) * a + 20;
        EXPECT_NEAR(static_cast<double>(comp.envelopePos), env, sizeof(T) == 4 ? 1e-3 : 1e-9) << i;
        // Comparing envelopeNeg with itself fails only when it is NaN.
        EXPECT_EQ(comp.envelopeNeg, comp.envelopeNeg); // untouched side stays finite
    }
    for (int i = 0; i < 2000; ++i) {
        T k = 0, audio = 1;
        comp.process(&k, &audio);
        // With a zero key the envelope releases toward the 1e-18 floor with the release
        // coefficient instead.
        env = (env - 1e-18) * r + 1e-18;
    }
    EXPECT_NEAR(static_cast<double>(comp.envelopePos), env, sizeof(T) == 4 ? 1e-3 : 1e-9);
}

TYPED_TEST(CompressorTest, HalfWavesDriveTheirOwnEnvelopeWithTheSameLaw)
{
    using T = TypeParam;
    // One compressor sees x and the other -x. Equal gains and a bit-for-bit mirrored envelope show
    // that both half-waves follow the same law.
    auto pos = makeCompressor<T>(48000, -12, 0.6);
    auto neg = makeCompressor<T>(48000, -12, 0.6);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.5);
    for (int i = 0; i < 5000; ++i) {
        const T x = static_cast<T>(u(rng));
        T kp = x, kn = -x, ap = 1, an = 1;
        pos.process(&kp, &ap);
        neg.process(&kn, &an);
        ASSERT_EQ(ap, an) << i;
        ASSERT_EQ(pos.envelopePos, neg.envelopeNeg);
        ASSERT_EQ(kp, x); // the key is read only
    }
    // After 5000 samples of positive keys only, the unused negative envelope has released below
    // 1e-6. The positive one holds above 1 dB, since keys up to 1.5 sit as much as 15.5 dB over
    // -12.
    EXPECT_LT(pos.envelopeNeg, static_cast<T>(1e-6));
    EXPECT_GT(pos.envelopePos, static_cast<T>(1));
}

TYPED_TEST(CompressorTest, KnobZeroIsExactlyUnity)
{
    using T = TypeParam;
    // Knob 0 gives ratio 1, exponent 0 and make-up 1 (see the first test), so audio of 0.25 must
    // come back unchanged for any key in [-4, 4].
    auto comp = makeCompressor<T>(44100, -40, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    for (int i = 0; i < 4000; ++i) {
        T k = static_cast<T>(u(rng)), audio = static_cast<T>(0.25);
        comp.process(&k, &audio);
        ASSERT_EQ(audio, static_cast<T>(0.25));
    }
}

TYPED_TEST(CompressorTest, QuietKeyLeavesUnityGainForThresholdsAtOrBelowZero)
{
    using T = TypeParam;
    for (double thr : {0.0, -10.0, -40.0}) {
        auto comp = makeCompressor<T>(44100, thr, 1.0);
        for (int i = 0; i < 44100; ++i) {
            T k = 0, audio = 1;
            comp.process(&k, &audio);
            // exp(2 (1e-18)^0.8 * exponent) is 1 - 2e-15 in double.
            ASSERT_NEAR(static_cast<double>(audio), 1.0, 1e-13) << thr << " " << i;
            ASSERT_LE(audio, static_cast<T>(1));
        }
    }
}

// A key sample exactly at the gate after a quiet stretch must not turn the
// envelope's power into NaN (gate and inverse threshold round apart).
TYPED_TEST(CompressorTest, KeyAtTheGateAfterQuietStaysFinite)
{
    using T = TypeParam;
    // Three seconds of a 1e-4 key first let both envelopes release before the gate-level keys
    // arrive.
    for (double thr : {-0.1, -0.3, -1.7, -6.1, -23.3}) {
        SCOPED_TRACE(thr);
        auto comp = makeCompressor<T>(44100, thr, 0.8);
        for (int i = 0; i < 3 * 44100; ++i) {
            T k = static_cast<T>(1e-4), audio = static_cast<T>(0.5);
            comp.process(&k, &audio);
        }
        for (T k : {comp.gateLevel.current, comp.negativeGateLevel}) {
            T audio = static_cast<T>(0.5);
            // The value process() returns is checked for finiteness along with the audio and
            // gainMeter.
            const T g = comp.process(&k, &audio);
            EXPECT_TRUE(std::isfinite(g));
            EXPECT_TRUE(std::isfinite(audio));
            EXPECT_TRUE(std::isfinite(comp.gainMeter));
        }
        // A zero key right after the gate-level keys must also leave the audio finite.
        T k = 0, audio = static_cast<T>(0.5);
        comp.process(&k, &audio);
        EXPECT_TRUE(std::isfinite(audio));
    }
}

TYPED_TEST(CompressorTest, SetThresholdMovesNegativeGateAtOnceOthersAtTick)
{
    using T = TypeParam;
    auto comp = makeCompressor<T>(44100, 0, 0.5);
    // A 0 dB threshold left the gate level at 1. Setting -20 dB moves negativeGateLevel to
    // -10^(-20/20) = -0.1 immediately, while gateLevel.current stays put until tick().
    comp.setThreshold(static_cast<T>(-20));
    EXPECT_CLOSE(T, comp.negativeGateLevel, -0.1);
    EXPECT_EQ(comp.gateLevel.current, static_cast<T>(1));
    comp.tick();
    // After tick() the negative gate is the negated current gate, and it keeps following current
    // as advance() ramps it below 1.
    EXPECT_EQ(comp.negativeGateLevel, -comp.gateLevel.current);
    comp.advance();
    EXPECT_LT(comp.gateLevel.current, static_cast<T>(1));
    EXPECT_EQ(comp.negativeGateLevel, -comp.gateLevel.current);
}

namespace {

template <typename T>
bool sameBits(T a, T b)
{
    // Compares representations, so +0 and -0 differ and a NaN equals a NaN with the same bits,
    // unlike ==.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Runs a linked and a one-channel compressor side by side over generated
// key pairs; `oneKey` picks the one-channel key from the pair. Returns
// whether every gain, envelope and audio sample agreed bit for bit.
template <typename T, typename KeyPair, typename OneKey>
::testing::AssertionResult linkedMatchesOneChannel(KeyPair keyPair, OneKey oneKey)
{
    // Both compressors use threshold -24 dB, knob 0.7, attack 10% and release 30%. l and m start
    // at 0.3 and r at -0.7, so equal l and m mean equal applied gain, and r must be -0.7 times the
    // same gainMeter.
    auto linked = makeCompressor<T>(44100, -24, 0.7, 10, 30);
    auto single = makeCompressor<T>(44100, -24, 0.7, 10, 30);
    for (int i = 0; i < 20000; ++i) {
        auto [a, b] = keyPair(i);
        T ka = static_cast<T>(a), kb = static_cast<T>(b), k = static_cast<T>(oneKey(a, b));
        T l = static_cast<T>(0.3), r = static_cast<T>(-0.7), m = static_cast<T>(0.3);
        const T gl = linked.process(&ka, &kb, &l, &r);
        const T gs = single.process(&k, &m);
        if (!sameBits(gl, gs) || !sameBits(linked.envelopePos, single.envelopePos) ||
            !sameBits(linked.envelopeNeg, single.envelopeNeg) || !sameBits(l, m) ||
            !sameBits(linked.gainMeter, single.gainMeter))
            return ::testing::AssertionFailure() << "sample " << i << ": gain " << gl << " vs " << gs;
        if (!sameBits(r, static_cast<T>(static_cast<T>(-0.7) * linked.gainMeter)))
            return ::testing::AssertionFailure() << "sample " << i << ": right channel got another gain";
        // The keys are passed by pointer and must come back unchanged.
        if (ka != static_cast<T>(a) || kb != static_cast<T>(b))
            return ::testing::AssertionFailure() << "sample " << i << ": keys changed";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TYPED_TEST(CompressorTest, LinkedPassWithEqualKeysIsTheOneChannelPass)
{
    using T = TypeParam;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> keys(20000);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = u(rng) * (i % 4000 < 2000 ? 1.0 : 0.01); // loud, then below the gate
    // Equal keys on both linked inputs must reproduce the one-channel pass on that key.
    EXPECT_TRUE(linkedMatchesOneChannel<T>([&](int i) { return std::pair{keys[size_t(i)], keys[size_t(i)]}; },
                                           [](double a, double) { return a; }));
}

TYPED_TEST(CompressorTest, LinkedPassIsGovernedByTheLargerKey)
{
    using T = TypeParam;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::pair<double, double>> pos(20000), neg(20000);
    for (auto& p : pos)
        p = {u(rng), u(rng) * 0.5};
    for (auto& p : neg)
        p = {-u(rng), -u(rng) * 0.5};
    // Same-signed keys: the one of larger magnitude alone sets the gain.
    EXPECT_TRUE(linkedMatchesOneChannel<T>([&](int i) { return pos[size_t(i)]; },
                                           [](double a, double b) { return std::max(a, b); }));
    EXPECT_TRUE(linkedMatchesOneChannel<T>([&](int i) { return neg[size_t(i)]; },
                                           [](double a, double b) { return std::min(a, b); }));
}

TYPED_TEST(CompressorTest, LinkedPassWithOppositeKeysDrivesBothEnvelopes)
{
    using T = TypeParam;
    // 0.5 is about -6 dB, 14 dB above the -20 dB threshold. both gets +0.5 and -0.5 so each
    // half-wave envelope is driven, onlyPos gets a zero second key, and quiet gets keys of ±0.1
    // (-20 dB) under a 0 dB threshold.
    auto both = makeCompressor<T>(44100, -20, 0.6);
    auto onlyPos = makeCompressor<T>(44100, -20, 0.6);
    auto quiet = makeCompressor<T>(44100, 0, 0.6);
    T minGain = 1;
    for (int i = 0; i < 4410; ++i) {
        T a = static_cast<T>(0.5), b = static_cast<T>(-0.5), z = 0, l = 1, r = 1;
        both.process(&a, &b, &l, &r);
        EXPECT_EQ(l, r);
        EXPECT_EQ(l, both.gainMeter);
        EXPECT_LE(l, static_cast<T>(1));
        T a2 = static_cast<T>(0.5), l2 = 1, r2 = 1;
        onlyPos.process(&a2, &z, &l2, &r2);
        // Below the gate both envelopes release: the gain tends to the make-up, capped at 1.
        T qa = static_cast<T>(0.1), qb = static_cast<T>(-0.1), ql = 1, qr = 1;
        quiet.process(&qa, &qb, &ql, &qr);
        minGain = std::min(minGain, l);
    }
    // Symmetric keys keep the two envelopes equal, and 4410 samples (0.1 s) lift them past 10 of
    // the 14 dB.
    EXPECT_EQ(both.envelopePos, both.envelopeNeg);
    EXPECT_GT(both.envelopePos, static_cast<T>(10));
    EXPECT_GT(onlyPos.envelopePos, static_cast<T>(10));
    EXPECT_LT(onlyPos.envelopeNeg, static_cast<T>(1e-3));
    EXPECT_LT(minGain, onlyPos.gainMeter); // two half-waves compress harder than one
    EXPECT_NEAR(static_cast<double>(quiet.gainMeter), 1.0, 1e-6);
    EXPECT_LT(quiet.envelopePos, static_cast<T>(1e-6));
}

TYPED_TEST(CompressorTest, LinkedPassKeysAtTheGateGiveFiniteGains)
{
    using T = TypeParam;
    // Zero attack and release with a -33.3 dB threshold. Each key pair is (k, -k), so a gate level
    // reaches both envelopes at once, followed by 1000 samples of zero.
    auto comp = makeCompressor<T>(44100, -33.3, 0.9, 0, 0);
    for (T k : {comp.gateLevel.current, comp.negativeGateLevel, static_cast<T>(0)}) {
        for (int i = 0; i < 1000; ++i) {
            T a = k, b = -k, l = static_cast<T>(0.5), r = static_cast<T>(0.5);
            const T g = comp.process(&a, &b, &l, &r);
            ASSERT_TRUE(std::isfinite(g));
            ASSERT_TRUE(std::isfinite(l));
        }
    }
}
