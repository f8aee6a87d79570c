#include "PitchEngine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace wbl
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

float lowpassCoefficientFor(double sampleRate) noexcept
{
    return static_cast<float>(1.0 - std::exp(-twoPi * 1800.0 / sampleRate));
}

} // namespace

PitchEngine::PitchEngine() noexcept : lowpassCoefficient(lowpassCoefficientFor(48000.0)) {}

void PitchEngine::prepare(double newSampleRate, int /*maximumBlockSize*/) noexcept
{
    sampleRateValid = std::isfinite(newSampleRate) && newSampleRate >= 8000.0 && newSampleRate <= 384000.0;
    sampleRate = sampleRateValid ? newSampleRate : 48000.0;
    decimation = std::max(1, static_cast<int32_t>(std::lround(sampleRate / 12000.0)));
    hop = 64 * decimation;
    lowpassCoefficient = lowpassCoefficientFor(sampleRate);
    reset();
}

void PitchEngine::setParameters(const PitchParameters& newParameters) noexcept
{
    parameters = normalised(newParameters);
}

void PitchEngine::reset() noexcept
{
    std::fill(std::begin(decimatedRing), std::end(decimatedRing), 0.0f);
    std::fill(std::begin(analysisFrame), std::end(analysisFrame), 0.0f);
    std::fill(std::begin(difference), std::end(difference), 0.0f);
    ringFill = 0;
    decimationCounter = 0;
    ringWrite = 0;
    hopCounter = hop;
    detectedPitch = -1.0f;
    pitchConfidence = 0.0f;
    lowpass1 = 0.0f;
    lowpass2 = 0.0f;
}

void PitchEngine::process(const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    const float* input = channels[0];

    if (input != nullptr)
    {
        pushSamples(input, numSamples);
        return;
    }

    constexpr int32_t silenceLength = 64;
    const float silence[silenceLength] = {};
    for (int i = 0; i < numSamples; i += silenceLength)
        pushSamples(silence, std::min(silenceLength, numSamples - i));
}

void PitchEngine::pushSamples(const float* samples, int32_t count) noexcept
{
    // In runs that end where an analysis is due, so each analysis sees exactly the samples before it.
    for (int32_t i = 0; i < count;)
    {
        const int32_t n = std::min(count - i, std::max(hopCounter, int32_t{1}));
        filterAndDecimate(samples + i, n);
        i += n;
        hopCounter -= n;

        if (hopCounter <= 0)
        {
            analyse();
            hopCounter = hop;
        }
    }
}

// The filter state lives in locals for the run, so the loop keeps it in registers rather than
// storing and reloading it every sample.
void PitchEngine::filterAndDecimate(const float* samples, int32_t count) noexcept
{
    const float coefficient = lowpassCoefficient;
    float state1 = lowpass1;
    float state2 = lowpass2;
    int32_t counter = decimationCounter;
    int32_t write = ringWrite;
    int32_t fill = ringFill;

    for (int32_t i = 0; i < count; ++i)
    {
        const float x = std::isfinite(samples[i]) ? std::clamp(samples[i], -16.0f, 16.0f) : 0.0f;

        state1 += (x - state1) * coefficient;
        state2 += (state1 - state2) * coefficient;
        state1 = flushed(state1);
        state2 = flushed(state2);

        // Plain sample dropping: the two-pole low-pass above is the only anti-alias filter.
        if (++counter == decimation)
        {
            counter = 0;
            decimatedRing[write] = state2;
            write = (write + 1) % ringSize;
            fill = std::min(fill + 1, ringSize);
        }
    }

    lowpass1 = state1;
    lowpass2 = state2;
    decimationCounter = counter;
    ringWrite = write;
    ringFill = fill;
}

void PitchEngine::setUnvoiced() noexcept
{
    detectedPitch = -1.0f;
    pitchConfidence = 0.0f;
}

// The difference function is most of the engine's cost. Where the compiler can build a copy for
// wider vector units and pick one at load time, it does; every copy sums in the same order, so the
// results are identical.
// Sanitizer runtimes are not ready when the loader picks the copy, so sanitized builds have one.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) &&                 \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void PitchEngine::analyse() noexcept
{
    ++analysisCount;
    if (!parameters.detectionEnabled || !sampleRateValid)
    {
        setUnvoiced();
        return;
    }

    if (ringFill < ringSize)
        return;

    // The lag loop below reads a double copy of the frame (exact: every float is a double), so
    // it converts nothing in its inner loop.
    double* const frame = analysisFrameWide;
    for (int32_t k = 0; k < ringSize; ++k)
    {
        analysisFrame[k] = decimatedRing[(ringWrite + k) % ringSize];
        frame[k] = analysisFrame[k];
    }

    constexpr int32_t windowStart = ringSize / 2; // the newest half is compared with earlier lags
    constexpr int32_t windowLength = ringSize - windowStart;
    static_assert(windowLength % 8 == 0, "the lag loop sums in blocks of eight");

    double energy = 0.0;
    for (int32_t m = windowStart; m < ringSize; ++m)
        energy += frame[m] * frame[m];

    if (energy / static_cast<double>(windowLength) < 1.0e-8)
    {
        setUnvoiced();
        return;
    }

    const double rate = sampleRate / decimation;
    const int32_t maxLag = std::min(static_cast<int32_t>(rate / 55.0), 254) + 1;
    const int32_t minLag = std::max(2, static_cast<int32_t>(rate / 1000.0));
    const double threshold = getDipThreshold();

    difference[0] = 1.0f;
    double total = 0.0;
    int32_t tau = 1;
    bool dipFound = false;

    for (; tau <= maxLag; ++tau)
    {
        // Eight independent partial sums let the loop pipeline and vectorise instead of waiting on
        // one running sum; the changed order only touches the last bits of a double, far below
        // the float precision of the stored result.
        const double* current = frame + windowStart;
        const double* lagged = frame + windowStart - tau;
        double partial[8] = {};
        for (int32_t m = 0; m < windowLength; m += 8)
        {
            for (int32_t j = 0; j < 8; ++j)
            {
                const double delta = current[m + j] - lagged[m + j];
                partial[j] += delta * delta;
            }
        }
        const double d = ((partial[0] + partial[4]) + (partial[1] + partial[5])) +
                         ((partial[2] + partial[6]) + (partial[3] + partial[7]));

        total += d;
        difference[tau] = total > 1.0e-20 ? static_cast<float>(d * tau / total) : 1.0f;

        // The first dip under the threshold wins, not the deepest: it avoids octave-low errors.
        if (tau > minLag && difference[tau - 1] < threshold && difference[tau] >= difference[tau - 1])
        {
            dipFound = true;
            break;
        }
    }

    if (!dipFound)
    {
        setUnvoiced();
        return;
    }

    const float l = difference[tau - 2];
    const float c = difference[tau - 1];
    const float r = difference[tau];
    const float u = l - 2 * c + r;
    double lag = tau - 1;
    if (std::abs(u) > 1.0e-10)
        lag += std::clamp((l - r) * 0.5 / u, -0.5, 0.5);

    const double f0 = rate / lag;
    detectedPitch = static_cast<float>(69.0 + 12.0 * std::log2(f0 / 440.0));
    pitchConfidence = std::clamp(1.0f - c, 0.0f, 1.0f);
}

} // namespace wbl
