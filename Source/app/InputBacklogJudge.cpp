/*
 * Compares the clock time since the start with the audio delivered, and asks for a reopen when the
 * excess over a drifting baseline grows too large.
 */
#include "InputBacklogJudge.h"

#include <algorithm>

namespace warblo
{

void InputBacklogJudge::deviceStarted(double start, double rate, double expectedLagSeconds)
{
    running = rate > 0.0;
    startTime = start;
    sampleRate = rate;
    baseline = expectedLagSeconds;
    lastPoll = start;
    lastBacklog = 0.0;
    settledAt = start + settleSeconds;
}

void InputBacklogJudge::deviceGlitched(double now)
{
    settledAt = std::max(settledAt, now + settleSeconds);
}

bool InputBacklogJudge::wantsReopen(std::int64_t delivered, double now)
{
    if (!running)
        return false;

    const double lag = (now - startTime) - static_cast<double>(delivered) / sampleRate;
    const double creep = clockToleranceSecondsPerSecond * (now - lastPoll);
    // Updated even while settling, so the first judged poll allows creep for one interval only.
    lastPoll = now;
    if (now < settledAt)
        return false;

    // Follow a slow clock, but never raise the baseline towards a backlog that is already too long.
    if (lag - (baseline + creep) <= maxBacklogSeconds)
        baseline = std::min(lag, baseline + creep);
    lastBacklog = lag - baseline;

    return lastBacklog > maxBacklogSeconds && now - lastReopen > reopenPause;
}

void InputBacklogJudge::reopening(double now)
{
    const bool soonAgain = now - lastReopen < 2.0 * reopenPause;
    // Reopens at 0, 3.5 and 8 s set pauses of 2, 4 and 8 s; a gap of at least 16 s then returns to
    // 2.
    reopenPause = soonAgain ? std::min(2.0 * reopenPause, longestReopenPause) : shortestReopenPause;
    lastReopen = now;
    // The old origin no longer applies, so wantsReopen answers false until deviceStarted sets a
    // new one.
    running = false;
}

} // namespace warblo
