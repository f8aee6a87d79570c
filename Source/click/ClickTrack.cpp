/*
 * Mixes short noise bursts into a buffer at the beats of a sample-counted grid. render() finds the
 * first beat due, start() arms a burst there and next() yields it sample by sample. The burst's
 * state outlasts the call, so one cut by a block's end goes on in the next.
 */
#include "ClickTrack.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
constexpr double clickSeconds = 0.012;
constexpr double decaySeconds = 0.003;
} // namespace

void ClickTrack::prepare(double sampleRate) noexcept
{
    clickSamples = std::max(1, static_cast<int>(std::lround(clickSeconds * sampleRate)));
    // Falls to 1/e every 3 ms, so a 12 ms click ends at about 2% of its start.
    decay = static_cast<float>(std::exp(-1.0 / (decaySeconds * sampleRate)));
    reset();
}

void ClickTrack::reset() noexcept
{
    remaining = 0;
    envelope = 0.0f;
}

int64_t ClickTrack::sampleOfBeat(int64_t beat, double samplesPerBeat) noexcept
{
    return static_cast<int64_t>(std::llround(static_cast<double>(beat) * samplesPerBeat));
}

void ClickTrack::start(bool accented) noexcept
{
    remaining = clickSamples;
    level = accented ? accentLevel : beatLevel;
    envelope = 1.0f;
}

// White noise, differenced so that the tick is bright, under a fast exponential decay.
float ClickTrack::next() noexcept
{
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits, scaled to -1 up to just under 1.
    const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    const float bright = 0.5f * (white - previousNoise);
    previousNoise = white;
    const float sample = bright * envelope * level;
    envelope *= decay;
    --remaining;
    return sample;
}

void ClickTrack::render(float* out, int n, int64_t first, double samplesPerBeat, int beatsPerBar) noexcept
{
    // Also refuses NaN. At one sample or more per beat, successive beats round to different
    // samples, so the loop below misses none.
    if (!(samplesPerBeat >= 1.0) || beatsPerBar < 1)
        return;
    // The first beat that could start in this stretch; beats before `first` have started already.
    auto beat = static_cast<int64_t>(std::floor(static_cast<double>(first) / samplesPerBeat));
    int64_t at = sampleOfBeat(beat, samplesPerBeat);
    while (at < first)
        at = sampleOfBeat(++beat, samplesPerBeat);

    for (int i = 0; i < n; ++i)
    {
        if (first + i == at)
        {
            // C++ keeps the sign in %, so beat -1 of 4 gives -1, then 3: the last beat of its bar.
            const int64_t inBar = ((beat % beatsPerBar) + beatsPerBar) % beatsPerBar;
            start(inBar == 0);
            at = sampleOfBeat(++beat, samplesPerBeat);
        }
        if (remaining > 0)
            out[i] += next();
    }
}
} // namespace warblo
