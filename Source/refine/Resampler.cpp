/*
 * Converts a mono signal between sample rates by weighting nearby input samples with a
 * windowed-sinc kernel. The constructor tabulates the kernel once and, for suitable rates,
 * buildPhases turns it into ready-made rows of taps. render then computes every output sample
 * independently from its absolute index, so adjoining ranges rendered in separate calls join
 * without a seam. renderOne picks the route: plain copy, stored taps, or kernel lookups on the
 * fly.
 */
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace wbl::refine
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int zeroCrossings = 10;
constexpr int tableResolution = 256;
constexpr double cutoff = 0.92; // of the lower Nyquist frequency, leaving room for the transition

// Sums the power series of the modified Bessel function, getting each term from the last; at the
// largest argument used here, 8, terms shrink once k passes 4.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

Resampler::Resampler(double inputRate, double outputRate)
{
    identity = std::abs(inputRate - outputRate) < 1.0e-9;
    step = inputRate / outputRate;
    scale = std::max(1.0, step) / cutoff;
    // For 48000 to 44100, scale is about 1.183, so this gives ceil(11.83) + 1 = 13.
    halfWidth = static_cast<int>(std::ceil(zeroCrossings * scale)) + 1;

    const double beta = 8.0;
    table.resize(static_cast<size_t>(zeroCrossings * tableResolution + 2));
    for (size_t i = 0; i < table.size(); ++i)
    {
        const double x = static_cast<double>(i) / tableResolution;
        const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
        // The last table entry lies just past the kernel's end; without the clamp the square root
        // below would take a negative number.
        const double r = std::min(1.0, x / zeroCrossings);
        table[i] = static_cast<float>(sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta));
    }
    if (!identity)
        buildPhases(inputRate, outputRate);
}

// An early return leaves phaseTaps empty, which renderOne takes as the signal to evaluate the
// kernel directly. For 48000 to 44100 the divisor is 300, giving 147 phases of 26 taps.
void Resampler::buildPhases(double inputRate, double outputRate)
{
    if (inputRate != std::floor(inputRate) || outputRate != std::floor(outputRate) || inputRate > 1.0e6)
        return;
    const auto in = static_cast<int64_t>(inputRate), out = static_cast<int64_t>(outputRate);
    const int64_t divisor = std::gcd(in, out);
    const int64_t phases = out / divisor;
    const int64_t taps = 2 * halfWidth;
    if (phases * taps > 4000000)
        return;
    inputStep = in;
    outputStep = out;
    phaseDivisor = divisor;
    phaseTaps.resize(static_cast<size_t>(phases * taps));
    for (int64_t phase = 0; phase < phases; ++phase)
    {
        const double fraction = static_cast<double>(phase * divisor) / static_cast<double>(out);
        for (int64_t k = 0; k < taps; ++k)
        {
            const double x = static_cast<double>(k - halfWidth + 1) - fraction;
            // Dividing by scale offsets the gain of the widened kernel, which spans more input
            // samples.
            phaseTaps[static_cast<size_t>(phase * taps + k)] =
                static_cast<float>(kernelAt(x / scale) / scale);
        }
    }
}

float Resampler::kernelAt(double x) const noexcept
{
    const double position = std::abs(x) * tableResolution;
    const auto index = static_cast<size_t>(position);
    // Interpolation needs the following entry too, so positions beyond the table count as zero.
    if (index + 1 >= table.size())
        return 0.0f;
    const auto fraction = static_cast<float>(position - static_cast<double>(index));
    return table[index] + (table[index + 1] - table[index]) * fraction;
}

float Resampler::renderOne(const float* input, int64_t length, int64_t outputIndex) const noexcept
{
    if (identity)
        return outputIndex >= 0 && outputIndex < length ? input[outputIndex] : 0.0f;
    if (!phaseTaps.empty())
    {
        const int64_t position = outputIndex * inputStep;
        // Integer division truncates towards zero, so negative positions are shifted to round
        // down, keeping phase non-negative. With 48000 to 44100, output index -1 gives nearest -2
        // and phase 40200 / 300 = 134.
        const int64_t nearest = (position >= 0 ? position : position - outputStep + 1) / outputStep;
        const int64_t phase = (position - nearest * outputStep) / phaseDivisor;
        const float* taps = &phaseTaps[static_cast<size_t>(phase * 2 * halfWidth)];
        const int64_t firstInput = nearest - halfWidth + 1;
        float sum = 0.0f;
        // When all taps fall inside the input, the per-sample bounds test can be skipped.
        if (firstInput >= 0 && firstInput + 2 * halfWidth <= length)
        {
            for (int k = 0; k < 2 * halfWidth; ++k)
                sum += input[firstInput + k] * taps[k];
            return sum;
        }
        for (int k = 0; k < 2 * halfWidth; ++k)
            if (firstInput + k >= 0 && firstInput + k < length)
                sum += input[firstInput + k] * taps[k];
        return sum;
    }
    {
        const double centre = static_cast<double>(outputIndex) * step;
        const auto nearest = static_cast<int64_t>(std::floor(centre));
        // Clamping replaces bounds tests; an empty input makes the range empty and yields zero.
        const int64_t from = std::max<int64_t>(0, nearest - halfWidth + 1);
        const int64_t to = std::min<int64_t>(length - 1, nearest + halfWidth);
        float sum = 0.0f;
        for (int64_t k = from; k <= to; ++k)
            sum += input[k] * kernelAt((static_cast<double>(k) - centre) / scale);
        return from <= to ? static_cast<float>(sum / scale) : 0.0f;
    }
}

void Resampler::render(const float* input, size_t inputLength, int64_t first, size_t count, float* out) const
{
    const auto length = static_cast<int64_t>(inputLength);
    for (size_t n = 0; n < count; ++n)
        out[n] = renderOne(input, length, first + static_cast<int64_t>(n));
}

} // namespace wbl::refine
