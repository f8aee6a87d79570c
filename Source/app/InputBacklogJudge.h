#pragma once

#include <cstdint>

namespace warblo
{
// Decides when the stand-alone's input device must be reopened because its input waits in a queue.
// InputBacklogGuard feeds it the samples the device has delivered since it started and the clock.
//
// The lag is the time since the device started less the input delivered since then: a freshly started
// stream holds no queue, so a lag well above what one buffer and the input's own latency explain is
// input still waiting to be delivered. It is measured from the start for as long as the device runs,
// because a queue does not drain by itself once the output paces the audio thread: a measure that
// starts over later (say at an xrun) would take a queue that is already there for normal. The
// baseline is the lower of that expected lag and the smallest lag seen; it may creep up by
// clockToleranceSecondsPerSecond so that a device clock running a little slow is not taken for a
// growing queue, but not while a backlog waits to be emptied (during a take, say), so a queue is never
// absorbed by waiting long enough.
//
// Nothing is judged for settleSeconds after a start or an xrun: a starting or recovering stream
// delivers unevenly. An xrun does not restart the measure: JUCE's count mostly reports output
// underruns, which drop no input. An input overrun does drop input; the lag then overstates the
// queue, which costs one reopen while idle. A queue that is back soon after a reopen refills on its
// own (a starved CPU, a device that stalls as it opens): reopens are then spaced further apart.
//
// Threads: not thread-safe; InputBacklogGuard calls it from the message thread only.
class InputBacklogJudge final
{
public:
    static constexpr double maxBacklogSeconds = 0.1;
    // Twice the drift of a poor sound card's clock. A larger allowance lets the short queues a busy
    // machine leaves, each under maxBacklogSeconds, add up unnoticed.
    static constexpr double clockToleranceSecondsPerSecond = 0.0002;
    static constexpr double shortestReopenPause = 2.0;
    // Short enough that the input is current again within seconds of a busy spell's end.
    static constexpr double longestReopenPause = 8.0;
    // Longer than the 2 s an idle PulseAudio null sink may take to start consuming a new stream.
    static constexpr double settleSeconds = 3.0;

    // The device started at startTime (clock seconds), delivering sampleRate samples a second, each
    // block at most expectedLagSeconds after it was captured (a buffer plus the input latency).
    void deviceStarted(double startTime, double sampleRate, double expectedLagSeconds);

    // The device reported an xrun.
    void deviceGlitched(double now);

    // Call on every poll with the samples delivered since the start, read back to back with now.
    // True when the input waits too long and a reopen is due; the caller then either reopens and
    // calls reopening(), or may not (a take runs) and asks again at the next poll.
    bool wantsReopen(std::int64_t delivered, double now);

    void reopening(double now);

    // What the take is doing when a reopen is due. A reopen ends a take, and ends a count-in, which is
    // the start of one; queued input still reaches the take intact.
    struct TakeActivity
    {
        bool recording = false;
        bool countingIn = false;
        bool playing = false;
    };
    static bool mayReopenDuring(const TakeActivity& take)
    {
        return !take.recording && !take.countingIn && !take.playing;
    }

    // How much longer the input waited than at its best, as of the last poll.
    double backlogSeconds() const { return lastBacklog; }

private:
    bool running = false;
    double startTime = 0.0;
    double sampleRate = 0.0;
    double baseline = 0.0;
    double lastPoll = 0.0;
    double lastBacklog = 0.0;
    double settledAt = 0.0;
    double lastReopen = -1.0e9;
    double reopenPause = shortestReopenPause;
};

} // namespace warblo
