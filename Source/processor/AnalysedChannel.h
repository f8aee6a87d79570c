#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/*  Which input channel Warblo listens to: the loudest after input gain, chunk by chunk. The block
    path and a recording brought in from a file choose the same way, so that a file gives the notes
    it would give sung live.

    Threads: plain functions on the caller's buffers; the block path calls them on the audio thread
    (no allocation, no locks).
*/
namespace warblo
{
constexpr float audioLimit = 4.0f;

/** A gained sample on the audio path: non-finite products count as silence, the rest is clamped. */
inline float gainedSample(float sample, float gain) noexcept
{
    // Written as selects rather than branches so the per-sample loops vectorise.
    const float product = sample * gain;
    const float clamped = std::min(std::max(product, -audioLimit), audioLimit);
    const bool finite = std::abs(product) <= std::numeric_limits<float>::max(); // false for NaN
    return finite ? clamped : 0.0f;
}

/** Fills `mono` with the loudest of `numChannels` channels after gain (the first `n` samples of each);
    ties and silence stay on channel 0, and no channel gives silence. The two scratch buffers hold at
    least `n` samples each. */
void chooseLoudestChannel(const float* const* channels, int numChannels, int n, float gain, float* mono,
                          float* pairFirst, float* pairSecond) noexcept;
} // namespace warblo
