// Polyphase IIR half-band low-pass for decimation by two: two paths of
// first-order all-passes in z^-2, one path delayed by a sample.
#pragma once

#include <cstddef>
#include <vector>

class CAllPassFilter
{
public:
    explicit CAllPassFilter(float coefficient) : a(coefficient) {}

    // (a + z^-2) / (1 + a z^-2)
    float process(float input)
    {
        x2 = x1;
        x1 = x0;
        x0 = input;
        y2 = y1;
        y1 = y0;
        const float output = x2 + (input - y2) * a;
        y0 = output;
        return output;
    }

private:
    float a;
    float x0 = 0.0f, x1 = 0.0f, x2 = 0.0f;
    float y0 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

class CAllPassFilterCascade
{
public:
    CAllPassFilterCascade(const float* coefficients, int count)
    {
        if (count > 0)
            filters.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            filters.emplace_back(coefficients[i]);
    }

    float process(float input)
    {
        for (auto& f : filters)
            input = f.process(input);
        return input;
    }

    int count() const { return static_cast<int>(filters.size()); }

private:
    std::vector<CAllPassFilter> filters;
};

class CHalfBandFilter
{
public:
    CHalfBandFilter()
        : leftA(kCoeffsA, 2), leftB(kCoeffsB, 2), rightA(kCoeffsA, 2), rightB(kCoeffsB, 2)
    {
    }

    float processL(float x) { return channelStep(leftA, leftB, prevBL, x); }
    float processR(float x) { return channelStep(rightA, rightB, prevBR, x); }

    float processReplace(float x)
    {
        const float o1 = processL(x + kEps);
        const float o2 = processL(kEps);
        return (o1 + o2) * 0.5f;
    }

    double processReplace(double x) { return static_cast<double>(processReplace(static_cast<float>(x))); }

    // Reads the left samples of 2*frames interleaved stereo frames and writes
    // frames dual-mono frames over the start of the same buffer. Output frame
    // i is written after input frames 2i and 2i+1 have been read.
    void processReplaceMono(float* buffer, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            const float v = (processL(buffer[4 * i] + kEps) + processL(buffer[4 * i + 2] + kEps)) * 0.5f;
            buffer[2 * i] = v;
            buffer[2 * i + 1] = v;
        }
    }

    void processReplaceStereo(float* buffer, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            const float l = (processL(buffer[4 * i] + kEps) + processL(buffer[4 * i + 2] + kEps)) * 0.5f;
            const float r = (processR(buffer[4 * i + 1] + kEps) + processR(buffer[4 * i + 3] + kEps)) * 0.5f;
            buffer[2 * i] = l;
            buffer[2 * i + 1] = r;
        }
    }

private:
    static constexpr float kEps = 1e-18f;
    static constexpr float kCoeffsA[2] = {0.12073212f, 0.66320205f};
    static constexpr float kCoeffsB[2] = {0.39036217f, 0.89078683f};

    static float channelStep(CAllPassFilterCascade& a, CAllPassFilterCascade& b, float& prevB, float x)
    {
        const float out = (a.process(x) + prevB) * 0.5f;
        prevB = b.process(x);
        return out;
    }

    CAllPassFilterCascade leftA, leftB, rightA, rightB;
    float prevBL = 0.0f;
    float prevBR = 0.0f;
};
