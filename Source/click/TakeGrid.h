#pragma once

#include <cstdint>
#include <optional>

/*  The beat grid a take is recorded on, and the count-in before it.

    A take's beat 0 is a bar line. When a host plays its song, that is the bar line at or before the
    moment recording starts, so the take's first notes sit inside its first bar as they do in the
    song; otherwise recording starts on beat 0, after a count-in when one is asked for. The grid is
    counted in samples from beat 0 (negative during the count-in), one grid beat being a beat of the
    time signature: 4/4 unless the host gives another.

    Threads: audio thread only; plain arithmetic, no allocation.
*/
namespace warblo
{
/** What the host's play head says about its transport, where it says it. */
struct HostTransport
{
    bool playing = false;
    std::optional<double> quarterNotes;    // position, in quarter notes from the song's start
    std::optional<double> barStartQuarter; // the last bar line at or before the position
    std::optional<int64_t> barCount;       // bars before the current one
    int numerator = 4;
    int denominator = 4;
};

class TakeGrid
{
public:
    /** Where a take that starts now begins: its first beat (quarter notes after the bar line) and
        the host's bar, counted from 1. Both are 0 unless the host is playing with a position. */
    struct Start
    {
        double beat = 0.0;
        int32_t bar = 0;
    };
    static Start startOnHost(const HostTransport& host) noexcept;

    /** Runs the grid from a take's start: `startBeat` in quarter notes after beat 0. */
    void begin(double sampleRate, double tempo, const HostTransport& host, double startBeat) noexcept;
    /** Runs the grid from a count-in of `bars` bars, which ends on beat 0. */
    void beginCountIn(double sampleRate, double tempo, const HostTransport& host, int bars) noexcept;
    void stop() noexcept;

    /** The most samples the next chunk may take, so that a count-in ends at a chunk's end. */
    int chunkLimit(int numSamples) const noexcept;
    /** Moves past a chunk; true when it ended the count-in. */
    bool advance(int numSamples) noexcept;

    bool isRunning() const noexcept { return running; }
    bool isCountingIn() const noexcept { return countInLeft > 0; }
    /** Beats of the count-in still to go, the one under way included. */
    int32_t countInBeats() const noexcept;
    int64_t sample() const noexcept { return position; }
    double samplesPerBeat() const noexcept { return beatSamples; }
    int beatsPerBar() const noexcept { return barBeats; }

private:
    void setMetre(double sampleRate, double tempo, const HostTransport& host) noexcept;

    bool running = false;
    int64_t position = 0;    // of the next chunk's first sample, from beat 0
    int64_t countInLeft = 0; // samples
    double beatSamples = 24000.0;
    int barBeats = 4;
};
} // namespace warblo
