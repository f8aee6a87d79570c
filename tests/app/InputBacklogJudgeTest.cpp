// The backlog judge driven by a simulated input device: its queue, its xruns, its clock and the takes
// are scripted per case, and the device is polled every 250 ms as the stand-alone's guard polls it.

#include "InputBacklogJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using warblo::InputBacklogJudge;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
// A buffer plus an input latency of three buffers, as JUCE's ALSA device reports it.
constexpr double expectedLag = 4.0 * blockSize / sampleRate;
constexpr double pollSeconds = 0.25;
constexpr double reopenSeconds = 0.1;

// What happens around the device, as functions of the scenario's clock.
struct World
{
    // Input queued in front of the device: now, how many starts before this one, seconds since it.
    std::function<double(double, int, double)> queue = [](double, int, double) { return 0.0; };
    std::function<int(double)> xrunsSoFar = [](double) { return 0; };
    double clockRatio = 1.0; // device seconds per wall-clock second
    double takeFrom = 0.0, takeTo = 0.0;
    double countInFrom = 0.0, countInTo = 0.0; // a count-in before the take
};

// Runs the judge as the guard does for `seconds` and returns the times it reopened the device.
std::vector<double> run(const World& world, double seconds)
{
    InputBacklogJudge judge;
    std::vector<double> reopens;
    double start = 1.0;
    int starts = 0;
    int xruns = 0;
    judge.deviceStarted(start, sampleRate, expectedLag);

    for (double now = start; now < seconds; now += pollSeconds)
    {
        const int xrunsNow = world.xrunsSoFar(now);
        if (xrunsNow != xruns)
            judge.deviceGlitched(now);
        xruns = xrunsNow;

        const double since = std::max(0.0, now - start);
        const double captured = since * world.clockRatio - world.queue(now, starts, since);
        const auto blocks = static_cast<std::int64_t>(std::floor(captured * sampleRate / blockSize));
        InputBacklogJudge::TakeActivity take;
        take.recording = now >= world.takeFrom && now < world.takeTo;
        take.countingIn = now >= world.countInFrom && now < world.countInTo;

        if (judge.wantsReopen(std::max<std::int64_t>(0, blocks) * blockSize, now) &&
            InputBacklogJudge::mayReopenDuring(take))
        {
            judge.reopening(now);
            reopens.push_back(now);
            start = now + reopenSeconds;
            ++starts;
            judge.deviceStarted(start, sampleRate, expectedLag);
        }
    }
    return reopens;
}

// Rises linearly from 0 at `from` to `height` at `to`, then holds.
double ramp(double now, double from, double to, double height)
{
    return height * std::clamp((now - from) / (to - from), 0.0, 1.0);
}

// A busy spell from 30 to 60 s: a queue of 1.9 s builds up while the output underruns every 0.5 s.
World burst()
{
    World world;
    world.queue = [](double now, int starts, double)
    { return starts == 0 ? ramp(now, 30.0, 60.0, 1.9) : 0.0; };
    world.xrunsSoFar = [](double now)
    { return now < 30.0 ? 0 : static_cast<int>((std::min(now, 60.0) - 30.0) / 0.5) + 1; };
    return world;
}

struct Case
{
    std::string name;
    World world;
    double seconds;
    std::vector<std::pair<double, double>> reopenWindows; // one per expected reopen, in order
};

std::vector<Case> cases()
{
    std::vector<Case> table;

    table.push_back({"a healthy device is left alone", World{}, 600.0, {}});

    World slowClock;
    slowClock.clockRatio = 0.9999; // 100 ppm slow: 0.36 s lost in an hour
    table.push_back({"a slow device clock is not a queue", slowClock, 3600.0, {}});

    World queuedAtStart;
    queuedAtStart.queue = [](double, int starts, double) { return starts == 0 ? 1.9 : 0.0; };
    table.push_back({"a queue already there when the device starts", queuedAtStart, 120.0, {{4.0, 4.6}}});

    World growing;
    growing.queue = [](double now, int starts, double)
    { return starts == 0 ? std::max(0.0, now - 20.0) * 0.05 : 0.0; };
    table.push_back({"a growing queue", growing, 120.0, {{22.0, 22.6}}});

    // Stalls a minute apart, each leaving 50 ms more queued: each alone is within the limit.
    World steps;
    steps.queue = [](double now, int starts, double)
    { return starts == 0 ? 0.05 * std::floor(std::max(0.0, now - 30.0) / 60.0 + 1.0) * (now >= 30.0) : 0.0; };
    table.push_back({"short queues that add up", steps, 400.0, {{150.0, 150.3}}});

    // The xruns restart the settling time; the queue is judged 3 s after the last one.
    table.push_back({"a queue built up during xruns, then steady", burst(), 120.0, {{63.0, 63.6}}});

    World take = burst();
    take.takeFrom = 10.0;
    take.takeTo = 7200.0;
    table.push_back({"a queue during a two-hour take waits for its end", take, 7300.0, {{7200.0, 7200.3}}});

    // The app stalls for 0.5 s during a two-bar count-in (4 s from 10 s); the queue it leaves waits
    // through the count-in and the take that follows it.
    World countIn;
    countIn.queue = [](double now, int starts, double) { return starts == 0 && now >= 11.0 ? 0.5 : 0.0; };
    countIn.countInFrom = 10.0;
    countIn.countInTo = 14.0;
    countIn.takeFrom = 14.0;
    countIn.takeTo = 60.0;
    table.push_back({"a stall during a count-in waits for the take's end", countIn, 120.0, {{60.0, 60.3}}});

    World shortQueue;
    shortQueue.queue = [](double, int, double since) { return std::min(since, 1.0) * 0.05; };
    table.push_back({"a queue within the limit is left alone", shortQueue, 120.0, {}});
    return table;
}

TEST(InputBacklogJudge, ReopensExactlyWhenInputWaitsInAQueueAndNoTakeRuns)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.name);
        const auto reopens = run(c.world, c.seconds);
        EXPECT_EQ(reopens.size(), c.reopenWindows.size());
        if (reopens.size() != c.reopenWindows.size())
            continue;
        for (size_t i = 0; i < reopens.size(); ++i)
        {
            EXPECT_GE(reopens[i], c.reopenWindows[i].first);
            EXPECT_LE(reopens[i], c.reopenWindows[i].second);
        }
    }
}

TEST(InputBacklogJudge, NeverReopensWhileATakeIsCountedInRecordedOrPlayed)
{
    using Take = InputBacklogJudge::TakeActivity;
    const std::pair<Take, bool> table[] = {
        {Take{false, false, false}, true},
        {Take{true, false, false}, false},
        {Take{false, true, false}, false},
        {Take{false, false, true}, false},
    };
    for (const auto& [take, allowed] : table)
        EXPECT_EQ(InputBacklogJudge::mayReopenDuring(take), allowed)
            << take.recording << take.countingIn << take.playing;
}

TEST(InputBacklogJudge, SpacesReopensFurtherApartWhenTheQueueKeepsComingBack)
{
    World starved;
    starved.queue = [](double, int, double since) { return since * 0.2; };
    const auto reopens = run(starved, 300.0);

    ASSERT_GE(reopens.size(), 6u);
    std::vector<double> gaps;
    for (size_t i = 1; i < reopens.size(); ++i)
        gaps.push_back(reopens[i] - reopens[i - 1]);
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i], gaps[i - 1] - pollSeconds) << "gap " << i;
    EXPECT_GT(gaps.back(), InputBacklogJudge::longestReopenPause - 1.0);
    EXPECT_LT(gaps.back(), InputBacklogJudge::longestReopenPause + 1.0);
}

TEST(InputBacklogJudge, ReportsTheBacklogBeyondTheBestLagSeen)
{
    InputBacklogJudge judge;
    judge.deviceStarted(0.0, sampleRate, expectedLag);
    // Nothing is judged while the device settles, however late its input.
    EXPECT_FALSE(judge.wantsReopen(0, 2.0));

    // Delivered exactly on time: the best lag yet, below the expected one.
    EXPECT_FALSE(judge.wantsReopen(static_cast<std::int64_t>(4.0 * sampleRate), 4.0));
    EXPECT_NEAR(judge.backlogSeconds(), 0.0, 1e-9);

    // 0.3 s short of on time.
    EXPECT_TRUE(judge.wantsReopen(static_cast<std::int64_t>(4.0 * sampleRate), 4.3));
    EXPECT_NEAR(judge.backlogSeconds(), 0.3, 1e-6);

    // After a reopen nothing is judged until the device has started again.
    judge.reopening(4.3);
    EXPECT_FALSE(judge.wantsReopen(0, 100.0));
}

} // namespace
