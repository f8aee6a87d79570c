#pragma once

#include <cstdint>

/*  The click a singer records to: a short unpitched tick on every beat of the take's grid, louder on
    the first beat of each bar. It is a burst of noise, not a tone, so that a click the microphone
    picks up gives the pitch detector nothing to lock on to.

    The grid is counted in samples from the take's beat 0 (negative during a count-in): beat k falls
    on the sample nearest k times the beat's length in samples, so the clicks stay on the grid to the
    sample however the audio is cut into blocks.

    Threads: audio thread only; it never locks, allocates or throws.
*/
namespace warblo
{
class ClickTrack
{
public:
    void prepare(double sampleRate) noexcept;
    /** Silences a click still sounding. */
    void reset() noexcept;
    /** Adds the clicks of `numSamples` samples to `out`, the first of them `firstSample` samples
        from the grid's beat 0. */
    void render(float* out, int numSamples, int64_t firstSample, double samplesPerBeat,
                int beatsPerBar) noexcept;

    /** The sample of beat `beat` on a grid of `samplesPerBeat`. */
    static int64_t sampleOfBeat(int64_t beat, double samplesPerBeat) noexcept;

    static constexpr float accentLevel = 0.25f; // about -12 dB FS at its peak
    static constexpr float beatLevel = 0.125f;

private:
    void start(bool accented) noexcept;
    float next() noexcept;

    int clickSamples = 576;
    int remaining = 0;
    float level = 0.0f;
    float decay = 0.0f;
    float envelope = 0.0f;
    float previousNoise = 0.0f;
    uint32_t noise = 0x1234567u;
};
} // namespace warblo
