/*
 * Tests for CHalfBandFilter. They measure its steady-state gain with long sine runs, and check
 * that it settles to 1 at DC. They also check the impulse response of one all-pass section and
 * that an empty cascade passes input through. Finally, they check that block decimation and
 * processReplace equal pairs of single-sample processL or processR calls averaged.
 */
#include "CHalfBandFilter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// Steady-state gain of processL for a sine at `cycles` of the input rate.
double gainAt(double cycles)
{
    CHalfBandFilter f;
    // The first 4000 outputs are dropped so the filter's transient does not enter the measurement.
    const int settle = 4000, measure = 20000;
    double sum = 0;
    for (int i = 0; i < settle + measure; ++i) {
        const float y = f.processL(static_cast<float>(std::sin(2 * kPi * cycles * i)));
        if (i >= settle)
            sum += static_cast<double>(y) * y;
    }
    // A unit sine has mean square 1/2, so sqrt(2 * mean square) is its amplitude. An output of
    // half amplitude has mean square 0.125 and comes out as -6.02 dB.
    return 20 * std::log10(std::sqrt(2 * sum / measure));
}

} // namespace

TEST(HalfBandFilter, PassAndStopBands)
{
    struct Case { double cycles, minDb, maxDb; };
    // Frequencies are in cycles per input sample. Up to 0.22 the gain must be within 0.001 dB of
    // unity, and from 0.28 on at least 50 dB down.
    const Case cases[] = {
        {0.01, -0.001, 0.001}, {0.1, -0.001, 0.001}, {0.2, -0.001, 0.001}, {0.22, -0.001, 0.001},
        {0.25, -3.2, -2.8}, // half-band: -3 dB at a quarter of the rate
        {0.28, -200, -50}, {0.3, -200, -50}, {0.35, -200, -50}, {0.4, -200, -50}, {0.45, -200, -50},
    };
    for (const auto& c : cases) {
        const double g = gainAt(c.cycles);
        EXPECT_GE(g, c.minDb) << c.cycles;
        EXPECT_LE(g, c.maxDb) << c.cycles;
    }
}

TEST(HalfBandFilter, DcSettlesAtOneAndSectionsAreAllPass)
{
    CHalfBandFilter f;
    float y = 0;
    for (int i = 0; i < 2000; ++i)
        y = f.processL(1.0f);
    // After 2000 samples of 1.0, the output must be within 1e-6 of 1.
    EXPECT_NEAR(y, 1.0f, 1e-6f);

    // (a + z^-2) / (1 + a z^-2): impulse response a, 0, 1 - a^2, 0, -a(1 - a^2), ...
    CAllPassFilter s(0.5f);
    // With a = 0.5, the next terms are a^2(1 - a^2) = 0.1875 and so on, each one -a^2 times the
    // one two samples before.
    const float expected[] = {0.5f, 0.0f, 0.75f, 0.0f, -0.375f, 0.0f, 0.1875f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(s.process(i == 0 ? 1.0f : 0.0f), expected[i]) << i;

    const float coeffs[] = {0.5f, 0.25f, 0.125f};
    CAllPassFilterCascade cascade(coeffs, 3);
    EXPECT_EQ(cascade.count(), 3);
    // A cascade with no sections and a null coefficient pointer returns its input unchanged.
    CAllPassFilterCascade empty(nullptr, 0);
    EXPECT_EQ(empty.process(0.75f), 0.75f);
}

TEST(HalfBandFilter, BlockDecimationMatchesSampleSteps)
{
    // 0 frames and odd counts check that nothing is read or written when there are no frames, and
    // that odd lengths are handled.
    for (int frames : {0, 1, 7, 64, 101}) {
        SCOPED_TRACE(frames);
        // Each output frame consumes four floats, two interleaved stereo input frames, and writes
        // two floats back over the front of the same buffer.
        std::vector<float> buffer(static_cast<size_t>(4 * frames + 4), 0.0f);
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<float>(std::sin(0.37 * i) + (i % 2 ? 0.25 : -0.5));
        const std::vector<float> input = buffer;
        // The sentinel sits just past the 4 * frames floats that are read.
        buffer[4 * frames] = 123.0f; // beyond the frames read: must stay

        std::vector<float> mono = buffer, stereo = buffer;
        CHalfBandFilter fm, fs, refL, refR;
        fm.processReplaceMono(mono.data(), frames);
        fs.processReplaceStereo(stereo.data(), frames);
        for (int i = 0; i < frames; ++i) {
            // The left output is the average of two filtered left inputs, each offset by 1e-18f.
            // The mono path writes this left result to both output channels and uses no right
            // input.
            const float l = (refL.processL(input[4 * i] + 1e-18f) + refL.processL(input[4 * i + 2] + 1e-18f)) * 0.5f;
            const float r = (refR.processR(input[4 * i + 1] + 1e-18f) + refR.processR(input[4 * i + 3] + 1e-18f)) * 0.5f;
            ASSERT_EQ(mono[2 * i], l) << i;
            ASSERT_EQ(mono[2 * i + 1], l) << i;
            ASSERT_EQ(stereo[2 * i], l) << i;
            ASSERT_EQ(stereo[2 * i + 1], r) << i;
        }
        // Past the written frames the buffer is untouched.
        for (size_t i = static_cast<size_t>(2 * frames); i < buffer.size(); ++i) {
            // The tail from 2 * frames on must be untouched, including input the filter has
            // already read and the sentinel.
            ASSERT_EQ(mono[i], buffer[i]) << i;
            ASSERT_EQ(stereo[i], buffer[i]) << i;
        }
    }
}

TEST(HalfBandFilter, ProcessReplaceFeedsASilentSecondSample)
{
    CHalfBandFilter a, ref;
    for (int i = 0; i < 50; ++i) {
        const double x = std::sin(0.2 * i);
        // The reference feeds the sample and then a near-zero sample, and averages the two outputs
        // in float, to match one processReplace call.
        const float o1 = ref.processL(static_cast<float>(x) + 1e-18f);
        const float o2 = ref.processL(1e-18f);
        const double y = a.processReplace(x);
        ASSERT_EQ(y, static_cast<double>((o1 + o2) * 0.5f)) << i;
    }
}
