#include "MidiEngine.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using wbl::MidiEngine;
using wbl::MidiEventBuffer;
using wbl::MidiParameters;
namespace sig = wbl::signals;

constexpr double rate48k = 48000.0;

// The record the processor hands the engine with its default parameter values.
MidiParameters processorSettings()
{
    MidiParameters p;
    p.thresholdDb = -40.0f;
    p.confidence = 0.7f;
    p.smoothingMs = 15.0f;
    p.releaseMs = 80.0f;
    p.stability = 65.0f;
    p.key = 0;
    p.scale = 0;
    p.lowestNote = 0;
    p.highestNote = 127;
    return p;
}

struct TimedEvent
{
    int64_t sample; // counted from the first sample after prepare
    int status;
    int data1;
    int data2;

    bool operator==(const TimedEvent& o) const
    {
        return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

std::ostream& operator<<(std::ostream& os, const TimedEvent& e)
{
    return os << "{@" << e.sample << " 0x" << std::hex << e.status << std::dec << " " << e.data1 << " "
              << e.data2 << "}";
}

TimedEvent noteOn(int64_t sample, int note, int velocity, int channel = 1)
{
    return {sample, 0x90 + channel - 1, note, velocity};
}
TimedEvent noteOff(int64_t sample, int note, int channel = 1)
{
    return {sample, 0x80 + channel - 1, note, 0};
}

bool isNoteOn(const TimedEvent& e)
{
    return (e.status & 0xF0) == 0x90;
}
bool isNoteOff(const TimedEvent& e)
{
    return (e.status & 0xF0) == 0x80;
}

// What the public results showed at one control tick.
struct Tick
{
    int64_t sample;
    float pitch;
    float confidence;
    float levelDb;
    float median; // -1 when the tick cleared the evidence (a commit or a long silence)
};

int expectedVelocity(float levelDb, const MidiParameters& p)
{
    const float norm = (levelDb - p.thresholdDb) / std::max(-p.thresholdDb, 12.0f);
    const float s = p.velocitySensitivity;
    const long v = std::lroundf((1.0f - s) * 100.0f + s * 127.0f * std::clamp(norm, 0.0f, 1.0f));
    return static_cast<int>(std::clamp(v, 1L, 127L));
}

// Smallest number of 32-sample ticks whose count reaches a hold time given in milliseconds.
int ticksToReach(double milliseconds, double sampleRate)
{
    int ticks = 1;
    while (32.0 * ticks < milliseconds * sampleRate * 0.001)
        ++ticks;
    return ticks;
}

// An engine with a clock: events are collected with absolute sample positions, and every call's
// output is checked for in-range, non-decreasing offsets.
struct Harness
{
    explicit Harness(double sampleRate = rate48k, const MidiParameters& p = processorSettings())
        : parameters(p), rate(sampleRate)
    {
        engine.prepare(sampleRate, 2048);
        engine.setParameters(p);
    }

    void setParameters(const MidiParameters& p)
    {
        parameters = p;
        engine.setParameters(p);
    }

    // Appends the events of one process call that started at `callStart`.
    void collect(int64_t callStart, int numSamples)
    {
        for (int k = 0; k < out.count; ++k)
        {
            const auto& e = out.events[k];
            EXPECT_GE(e.sampleOffset, 0);
            EXPECT_LT(e.sampleOffset, std::max(1, numSamples));
            if (k > 0)
            {
                EXPECT_GE(e.sampleOffset, out.events[k - 1].sampleOffset) << "offsets went backwards";
            }
            events.push_back({callStart + e.sampleOffset, e.status, e.data1, e.data2});
        }
    }

    void process(const float* samples, int numSamples)
    {
        const float* channels[1] = {samples};
        engine.process(channels, 1, numSamples, out);
        collect(position, numSamples);
        position += numSamples;
        sinceReset += numSamples;
    }

    void run(const std::vector<float>& signal, int chunkSize = 512)
    {
        for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(chunkSize))
            process(signal.data() + start,
                    static_cast<int>(std::min(signal.size() - start, static_cast<size_t>(chunkSize))));
    }

    // Runs in 32-sample calls, so that after each call the public results are exactly those the
    // control tick on its last sample saw.
    void runTicks(const std::vector<float>& signal)
    {
        ASSERT_EQ(sinceReset % 32, 0) << "ticks are only observable on the 32-sample grid";
        ASSERT_EQ(signal.size() % 32, 0u);
        for (size_t start = 0; start < signal.size(); start += 32)
        {
            process(signal.data() + start, 32);
            ticks.push_back({position - 1, engine.pitchEngine.detectedPitch,
                             engine.pitchEngine.pitchConfidence, engine.inputLevelDb,
                             engine.getMedianPitch()});
        }
    }

    // The voicing rule of the tracker, read off the public results (all notes allowed).
    bool voiced(const Tick& t) const
    {
        return t.pitch >= 0.0f && t.confidence >= parameters.confidence &&
               t.levelDb >= parameters.thresholdDb;
    }

    const Tick* tickAt(int64_t sample) const
    {
        for (const auto& t : ticks)
            if (t.sample == sample)
                return &t;
        return nullptr;
    }

    std::vector<TimedEvent> noteOns() const
    {
        std::vector<TimedEvent> ons;
        for (const auto& e : events)
            if (isNoteOn(e))
                ons.push_back(e);
        return ons;
    }

    MidiEngine engine;
    MidiEventBuffer out;
    MidiParameters parameters;
    double rate;
    int64_t position = 0;
    int64_t sinceReset = 0;
    std::vector<TimedEvent> events;
    std::vector<Tick> ticks;
};

std::unique_ptr<Harness> makeHarness(double sampleRate = rate48k,
                                     const MidiParameters& p = processorSettings())
{
    return std::make_unique<Harness>(sampleRate, p);
}

std::vector<float> slice(const std::vector<float>& s, size_t from, size_t to)
{
    return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(from),
                              s.begin() + static_cast<std::ptrdiff_t>(std::min(to, s.size())));
}

// A 220 Hz sine at a mean-square level of -20 dB (amplitude 0.1414).
std::vector<float> a220(int numSamples, double sampleRate = rate48k)
{
    return sig::sine(220.0, sampleRate, numSamples, 0.1414f);
}

// Checks a sounding-note change recorded in `h.ticks`: the candidate for `to` starts at the first
// tick of the unbroken run of voiced ticks whose reference note (the median, or the pitch itself
// when stability is 0, snapped, with the hysteresis margin) is `to`, and commits at the first tick
// where the candidate has lasted the change hold time `baseMs` * (1 + 0.5 * (1 - confidence)).
void expectChangeAtHoldTime(const Harness& h, int from, int to, double baseMs, int64_t commitSample)
{
    const float margin = std::min(0.2f * h.parameters.stability + h.parameters.hysteresis, 100.0f) * 0.02f;
    auto reference = [&](float median)
    {
        int v = h.engine.snap(median);
        if (v != from &&
            !(std::abs(median - static_cast<float>(from)) - std::abs(median - static_cast<float>(v)) >
              margin))
            v = from;
        return v;
    };

    // The commit tick clears the median, so the run is traced back from the tick before it.
    size_t commitIndex = 0;
    while (commitIndex < h.ticks.size() && h.ticks[commitIndex].sample != commitSample)
        ++commitIndex;
    ASSERT_LT(commitIndex, h.ticks.size());
    ASSERT_GT(commitIndex, 0u);
    size_t first = commitIndex;
    const bool useMedian = h.parameters.stability > 0.0f;
    auto referenceAt = [&](const Tick& t) { return reference(useMedian ? t.median : t.pitch); };
    while (first > 0 && h.voiced(h.ticks[first - 1]) && referenceAt(h.ticks[first - 1]) == to)
        --first;
    ASSERT_LT(first, commitIndex) << "no tick chose note " << to << " before the commit";

    for (size_t i = first; i <= commitIndex; ++i)
    {
        const double holdSamples = baseMs * (1.0 + 0.5 * (1.0 - h.ticks[i].confidence)) * h.rate * 0.001;
        const double candidateSamples = 32.0 * static_cast<double>(i - first + 1);
        if (i < commitIndex)
            EXPECT_LT(candidateSamples, holdSamples) << "held long enough already at " << h.ticks[i].sample;
        else
            EXPECT_GE(candidateSamples, holdSamples) << "committed too early at " << h.ticks[i].sample;
    }
}

class TrackerTest : public ::testing::Test
{
protected:
    std::unique_ptr<Harness> h = makeHarness();
};

TEST_F(TrackerTest, SteadySineGivesOneNoteOnAtSample2751)
{
    // The detector first reports at sample 2047, which is also a control tick (2048 = 64 * 32).
    // Smoothing 15 ms is 720 samples; the candidate grows by 32 per voiced tick and reaches 736 on
    // the 23rd tick: 2047 + 22 * 32 = 2751.
    const auto signal = a220(48000 * 3);
    h->run(slice(signal, 0, 2752));
    const float levelAtTick = h->engine.inputLevelDb;
    ASSERT_EQ(h->events.size(), 1u);
    const int velocity = h->events[0].data2;
    EXPECT_EQ(h->events[0], noteOn(2751, 57, velocity));
    EXPECT_EQ(velocity, expectedVelocity(levelAtTick, h->parameters));
    EXPECT_NEAR(velocity, 74, 1); // -20 dB is halfway to 0 dB from -40: 30 + 0.7 * 127 * 0.5 = 74.45

    h->run(slice(signal, 2752, signal.size()));
    EXPECT_EQ(h->events.size(), 1u) << "a continuing note sends nothing more";
}

TEST_F(TrackerTest, SmoothingTimeSetsTheFirstNoteOnTick)
{
    struct Case
    {
        float smoothingMs;
        int64_t noteOnSample;
    };
    // First voiced tick at 2047; then the 32-sample ticks needed to reach smoothingMs * 48.
    const Case cases[] = {
        {0.0f, 2047},    // committed on the first voiced tick
        {0.5f, 2047},    // 24 samples: one tick
        {15.0f, 2751},   // 720 samples: 23 ticks
        {20.0f, 2975},   // exactly 960 samples = 30 ticks; the limit is reached, not exceeded
        {1000.0f, 50015} // 48000 samples: 1500 ticks
    };
    const auto signal = a220(52000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "smoothing " << c.smoothingMs);
        auto p = processorSettings();
        p.smoothingMs = c.smoothingMs;
        auto local = makeHarness(rate48k, p);
        local->run(signal);
        ASSERT_EQ(local->events.size(), 1u);
        EXPECT_EQ(local->events[0].sample, c.noteOnSample);
        EXPECT_EQ(local->events[0].data1, 57);
    }
}

TEST(Tracker, FirstNoteOnTickAcrossSampleRates)
{
    // First report at 512 * decimation - 1 (a tick, as 512 * decimation is a multiple of 32), then
    // the ticks needed to reach 15 ms.
    struct Case
    {
        double rate;
        int64_t noteOnSample;
    };
    const Case cases[] = {
        {8000.0, 607},    // decimation 1: 511 + 32 * (4 - 1), 120 samples
        {22050.0, 1343},  // decimation 2: 1023 + 32 * (11 - 1), 330.75 samples
        {44100.0, 2687},  // decimation 4: 2047 + 32 * (21 - 1), 661.5 samples
        {48000.0, 2751},  // decimation 4: 2047 + 32 * (23 - 1), 720 samples
        {96000.0, 5503},  // decimation 8: 4095 + 32 * (45 - 1), 1440 samples
        {384000.0, 22111} // decimation 32: 16383 + 32 * (180 - 1), exactly 5760 samples
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        auto local = makeHarness(c.rate);
        local->run(a220(static_cast<int>(c.noteOnSample) + 20000, c.rate), 2048);
        ASSERT_EQ(local->events.size(), 1u);
        EXPECT_EQ(local->events[0].sample, c.noteOnSample);
        EXPECT_EQ(local->events[0].status, 0x90);
        EXPECT_EQ(local->events[0].data1, 57);
        EXPECT_NEAR(local->events[0].data2, 74, 1);
    }
}

TEST(Tracker, InvalidSampleRatesStopTheTracker)
{
    for (const double rate :
         {1.0e6, 7999.0, 384001.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto local = makeHarness(rate);
        local->run(a220(48000));
        EXPECT_TRUE(local->events.empty());
        EXPECT_EQ(local->engine.inputLevelDb, -120.0f);
        EXPECT_EQ(local->engine.pitchEngine.detectedPitch, -1.0f);
    }
}

TEST(Tracker, LevelIsTheEightMillisecondMeanSquareOfTheDcBlockedInput)
{
    for (const double rate : {8000.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        const int second = static_cast<int>(rate);

        // A -20 dB sine riding on a DC offset of 1: the offset is removed before the level is taken.
        auto offsetSine = a220(second * 2, rate);
        for (auto& x : offsetSine)
            x += 1.0f;
        auto withOffset = makeHarness(rate);
        withOffset->run(offsetSine);
        EXPECT_NEAR(withOffset->engine.inputLevelDb, -20.0, 0.25);
        ASSERT_FALSE(withOffset->noteOns().empty());
        EXPECT_EQ(withOffset->noteOns()[0].data1, 57);

        // After one second (220 whole periods, so the sine stops at a zero crossing) the input is
        // silent and the mean square falls by a factor e every 8 ms: 10 log10(e) = 4.343 dB.
        auto local = makeHarness(rate);
        local->runTicks(sig::joined(a220(second, rate), sig::silence(second / 4 / 32 * 32)));
        const int64_t eightMs = std::lround(0.008 * rate);
        const Tick* early = local->tickAt(second + eightMs / 2 - 1);
        const Tick* late = local->tickAt(second + eightMs / 2 + eightMs - 1);
        ASSERT_NE(early, nullptr);
        ASSERT_NE(late, nullptr);
        EXPECT_NEAR(early->levelDb - late->levelDb, 4.343, 0.05);
    }
}

TEST(Tracker, MedianIsTakenOverTheLastFiveReadingsSpaced256SamplesApart)
{
    // A slow vibrato makes every reading different. The note-on clears the evidence and its countdown
    // (0); each voiced tick takes 32 off, and when it is down to 0 or below a reading is taken and
    // 256 added. So the first reading comes on the next tick, the second 224 samples later, then one
    // every 256. The median is element count / 2 of the sorted last (up to) five readings.
    const auto signal =
        sig::tone([](int i) { return 60.0 + 0.3 * std::sin(2.0 * sig::pi * 3.0 * i / rate48k); }, rate48k,
                  48000 * 2, 0.2f);
    auto local = makeHarness();
    local->runTicks(signal);
    ASSERT_EQ(local->events.size(), 1u);
    const int64_t noteOnSample = local->events[0].sample;

    std::vector<float> readings;
    int countdown = 0;
    for (const auto& t : local->ticks)
    {
        if (t.sample <= noteOnSample)
            continue;
        ASSERT_TRUE(local->voiced(t)) << "at " << t.sample;
        countdown -= 32;
        if (countdown <= 0)
        {
            countdown += 256;
            readings.push_back(t.pitch);
        }
        std::vector<float> lastFive(readings.end() -
                                        static_cast<std::ptrdiff_t>(std::min<size_t>(5, readings.size())),
                                    readings.end());
        std::sort(lastFive.begin(), lastFive.end());
        ASSERT_EQ(t.median, lastFive[lastFive.size() / 2]) << "at " << t.sample;
    }
    EXPECT_GT(readings.size(), 300u);
}

TEST(Tracker, FortyMillisecondsOfSilenceClearTheMedianButKeepTheNote)
{
    // With a 200 ms release a 100 ms rest keeps the note; once the input has been unvoiced for 40 ms
    // (1920 samples, the 60th unvoiced tick) the median is forgotten, and the first voiced tick after
    // the rest starts it again from one reading.
    auto p = processorSettings();
    p.releaseMs = 200.0f;
    auto local = makeHarness(rate48k, p);
    local->runTicks(sig::joined(sig::joined(a220(48000), sig::silence(4800)), a220(24000)));
    ASSERT_EQ(local->events.size(), 1u) << "the note carries on through the rest";

    size_t firstUnvoiced = 0;
    while (firstUnvoiced < local->ticks.size() &&
           (local->ticks[firstUnvoiced].sample < 48000 || local->voiced(local->ticks[firstUnvoiced])))
        ++firstUnvoiced;
    ASSERT_LT(firstUnvoiced + 60, local->ticks.size());
    const float heldMedian = local->ticks[firstUnvoiced - 1].median;
    ASSERT_NEAR(heldMedian, 57.0, 0.05);
    for (size_t i = firstUnvoiced; i < firstUnvoiced + 59; ++i)
    {
        ASSERT_FALSE(local->voiced(local->ticks[i]));
        EXPECT_EQ(local->ticks[i].median, heldMedian) << "cleared too early at " << local->ticks[i].sample;
    }
    EXPECT_EQ(local->ticks[firstUnvoiced + 59].median, -1.0f);

    size_t resumed = firstUnvoiced + 59;
    while (resumed < local->ticks.size() && !local->voiced(local->ticks[resumed]))
        ++resumed;
    ASSERT_LT(resumed, local->ticks.size());
    EXPECT_EQ(local->ticks[resumed].median, local->ticks[resumed].pitch);
}

TEST(Tracker, KeyScaleRangeAndTransposeChooseTheNote)
{
    struct Case
    {
        const char* name;
        int key, scale, transpose, lowest, highest;
        double sungNote;
        int expected;
    };
    const Case cases[] = {
        {"A in D major", 2, 1, 0, 0, 127, 57.0, 57},
        {"A in A minor", 9, 2, 0, 0, 127, 57.0, 57},
        {"key -10 is D major, so C# is allowed", -10, 1, 0, 0, 127, 61.0, 61},
        {"Bb+0.3 in C major goes to B", 0, 1, 0, 0, 127, 58.3, 59},
        {"A-0.3 in C minor goes to Bb", 0, 2, 0, 0, 127, 57.7, 58},
        {"transpose up an octave", 0, 0, 12, 0, 127, 57.0, 69},
        {"transpose down four octaves", 0, 0, -48, 0, 127, 57.0, 9},
        {"below the range goes to its bottom", 0, 0, 0, 60, 72, 57.0, 60},
        {"above the range goes to its top", 0, 0, 0, 60, 72, 83.0, 72},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = processorSettings();
        p.key = c.key;
        p.scale = c.scale;
        p.transpose = c.transpose;
        p.lowestNote = c.lowest;
        p.highestNote = c.highest;
        auto local = makeHarness(rate48k, p);
        local->run(sig::sine(sig::midiToHz(c.sungNote), rate48k, 48000, 0.1414f));
        ASSERT_EQ(local->events.size(), 1u);
        EXPECT_EQ(local->events[0].sample, 2751);
        EXPECT_EQ(local->events[0].data1, c.expected);
    }
}

TEST(Tracker, NoNoteWhenTheRangeHoldsNoNoteOfTheScale)
{
    auto p = processorSettings();
    p.scale = 1;
    p.lowestNote = 61; // C#, not in C major
    p.highestNote = 61;
    auto local = makeHarness(rate48k, p);
    local->run(sig::sine(sig::midiToHz(61.0), rate48k, 48000, 0.1414f));
    EXPECT_TRUE(local->events.empty());
}

TEST(Tracker, SnapPicksTheNearestAllowedNote)
{
    struct Case
    {
        const char* name;
        int key, scale, lowest, highest;
        float pitch;
        int expected;
    };
    const Case cases[] = {
        {"C major 61.0 ties to the lower", 0, 1, 0, 127, 61.0f, 60},
        {"C major 61.2 goes up", 0, 1, 0, 127, 61.2f, 62},
        {"C major 60.9 goes down", 0, 1, 0, 127, 60.9f, 60},
        {"chromatic half-way ties down", 0, 0, 0, 127, 60.5f, 60},
        {"chromatic just past half-way", 0, 0, 0, 127, 60.51f, 61},
        {"exact note", 0, 0, 0, 127, 64.0f, 64},
        {"below 0", 0, 0, 0, 127, -5.0f, 0},
        {"just below 0", 0, 0, 0, 127, -0.4f, 0},
        {"above 127", 0, 0, 0, 127, 200.0f, 127},
        {"127.4", 0, 0, 0, 127, 127.4f, 127},
        {"range bottom", 0, 0, 60, 72, 50.0f, 60},
        {"range top", 0, 0, 60, 72, 80.0f, 72},
        {"C major top note G 127", 0, 1, 0, 127, 127.9f, 127},
        {"D major 60.0 ties between B and C#", 2, 1, 0, 127, 60.0f, 59},
        {"D major C# is allowed", 2, 1, 0, 127, 61.0f, 61},
        {"A minor C# ties down", 9, 2, 0, 127, 61.0f, 60},
        {"B major (key -1) 60.0 ties down to B", -1, 1, 0, 127, 60.0f, 59},
        {"lowest 200 leaves only 127", 0, 0, 200, 0, 0.0f, 127},
        {"nothing allowed", 0, 1, 61, 61, 61.0f, -1},
        {"nothing allowed, far below", 0, 1, 61, 61, -50.0f, -1},
        {"infinite pitch", 0, 0, 0, 127, std::numeric_limits<float>::infinity(), 127},
        {"negative infinite pitch", 0, 0, 0, 127, -std::numeric_limits<float>::infinity(), 0},
        {"NaN has no nearest note", 0, 0, 0, 127, std::numeric_limits<float>::quiet_NaN(), -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiParameters p;
        p.key = c.key;
        p.scale = c.scale;
        p.lowestNote = c.lowest;
        p.highestNote = c.highest;
        auto engine = std::make_unique<MidiEngine>();
        engine->setParameters(p);
        EXPECT_EQ(engine->snap(c.pitch), c.expected);
    }
}

TEST(Tracker, VelocityFollowsTheLevel)
{
    struct Case
    {
        double levelDb;
        float thresholdDb;
        float sensitivity;
        int nominal;
    };
    const Case cases[] = {
        {-30.0, -40.0f, 0.7f, 52},                               // 30 + 88.9 * 0.25
        {-20.0, -40.0f, 0.7f, 74},                               // 30 + 88.9 * 0.5
        {-10.0, -40.0f, 0.7f, 97},                               // 30 + 88.9 * 0.75
        {0.0, -40.0f, 0.7f, 119},                                // 30 + 88.9
        {0.0, -6.0f, 0.7f, 74},                                  // the span is at least 12 dB: 6 / 12
        {-20.0, -40.0f, 0.0f, 100},                              // level ignored
        {0.0, -40.0f, 1.0f, 127},   {-20.0, -100.0f, 1.0f, 102}, // 127 * 80 / 100
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.levelDb << " dB, threshold " << c.thresholdDb << ", sensitivity " << c.sensitivity);
        auto p = processorSettings();
        p.thresholdDb = c.thresholdDb;
        p.velocitySensitivity = c.sensitivity;
        auto local = makeHarness(rate48k, p);
        local->run(sig::sine(220.0, rate48k, 2752, sig::sineAmplitudeForDb(c.levelDb)));
        ASSERT_EQ(local->events.size(), 1u);
        EXPECT_EQ(local->events[0].sample, 2751);
        // The smoothed level ripples by about ±0.2 dB at 220 Hz, hence the exact check uses the level
        // the tick saw and the nominal one allows a step.
        EXPECT_EQ(local->events[0].data2, expectedVelocity(local->engine.inputLevelDb, p));
        EXPECT_NEAR(local->events[0].data2, c.nominal, 1);
    }
}

TEST(Tracker, LevelAndConfidenceExactlyAtTheirLimitsAreVoiced)
{
    // Read the level and confidence that the first voiced tick (2047) sees, then set the limits to
    // exactly those values, and to the next float above them.
    auto probeSettings = processorSettings();
    probeSettings.smoothingMs = 0.0f;
    probeSettings.thresholdDb = -100.0f;
    probeSettings.confidence = 0.0f;
    const auto signal = a220(2048);
    auto probe = makeHarness(rate48k, probeSettings);
    probe->run(signal);
    ASSERT_EQ(probe->events.size(), 1u);
    ASSERT_EQ(probe->events[0].sample, 2047);
    const float level = probe->engine.inputLevelDb;
    const float confidence = probe->engine.pitchEngine.pitchConfidence;
    ASSERT_LT(confidence, 1.0f);

    struct Case
    {
        const char* name;
        float thresholdDb;
        float confidence;
        bool voiced;
    };
    const Case cases[] = {
        {"level at the threshold", level, 0.7f, true},
        {"level just under the threshold", std::nextafter(level, 0.0f), 0.7f, false},
        {"confidence at the limit", -40.0f, confidence, true},
        {"confidence just under the limit", -40.0f, std::nextafter(confidence, 1.0f), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = probeSettings;
        p.thresholdDb = c.thresholdDb;
        p.confidence = c.confidence;
        auto local = makeHarness(rate48k, p);
        local->run(signal);
        if (c.voiced)
        {
            ASSERT_EQ(local->events.size(), 1u);
            EXPECT_EQ(local->events[0].sample, 2047);
            EXPECT_EQ(local->events[0].data1, 57);
        }
        else
        {
            EXPECT_TRUE(local->events.empty());
        }
    }

    // At the threshold the level adds nothing: velocity (1 - 0.7) * 100.
    auto p = probeSettings;
    p.thresholdDb = level;
    auto atThreshold = makeHarness(rate48k, p);
    atThreshold->run(signal);
    ASSERT_EQ(atThreshold->events.size(), 1u);
    EXPECT_EQ(atThreshold->events[0].data2, 30);
}

TEST(Tracker, NoteOffComesWhenTheInputHasBeenUnvoicedForTheReleaseTime)
{
    // The candidate and release counters move in 32-sample ticks, so the note-off lands on the
    // tick at which 32 * (unvoiced ticks) first reaches releaseMs * 48.
    struct Case
    {
        float releaseMs;
        int ticks;
    };
    const Case cases[] = {
        {0.0f, 1},     // the first unvoiced tick
        {10.0f, 15},   // exactly 480 samples
        {80.0f, 120},  // exactly 3840 samples
        {500.0f, 750}, // exactly 24000 samples
        {2000.0f, 3000},
    };
    const auto signal = sig::joined(a220(48000), sig::silence(48000 * 5 / 2));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "release " << c.releaseMs);
        ASSERT_EQ(ticksToReach(c.releaseMs, rate48k), c.ticks);
        auto p = processorSettings();
        p.releaseMs = c.releaseMs;
        auto local = makeHarness(rate48k, p);
        local->runTicks(signal);

        // The first unvoiced tick after the sine stops, from the public level, pitch and confidence.
        const Tick* firstUnvoiced = nullptr;
        for (const auto& t : local->ticks)
            if (t.sample >= 48000 && !local->voiced(t))
            {
                firstUnvoiced = &t;
                break;
            }
        ASSERT_NE(firstUnvoiced, nullptr);
        const int64_t expectedOff = firstUnvoiced->sample + 32 * (c.ticks - 1);
        for (int64_t s = firstUnvoiced->sample; s <= expectedOff; s += 32)
            ASSERT_FALSE(local->voiced(*local->tickAt(s))) << "voiced again at " << s;

        ASSERT_EQ(local->events.size(), 2u);
        EXPECT_EQ(local->events[0], noteOn(2751, 57, local->events[0].data2));
        EXPECT_EQ(local->events[1], noteOff(expectedOff, 57));
    }
}

TEST_F(TrackerTest, ShortDropoutKeepsTheNoteWithoutANewNoteOn)
{
    // 50 ms of silence is unvoiced for less than the 80 ms release: the note carries on.
    const auto signal = sig::joined(sig::joined(a220(48000), sig::silence(2400)), a220(48000));
    h->runTicks(sig::joined(signal, sig::silence(32 - signal.size() % 32)));

    int unvoicedInGap = 0;
    for (const auto& t : h->ticks)
        if (t.sample > 48000 && t.sample < 48000 + 2400 + 4800 && !h->voiced(t))
            ++unvoicedInGap;
    EXPECT_GT(unvoicedInGap, 0) << "the gap must actually be unvoiced for this to test anything";

    ASSERT_EQ(h->events.size(), 1u);
    EXPECT_EQ(h->events[0].sample, 2751);
}

TEST_F(TrackerTest, DisablingReleasesAtTheNextTickAndBlocksNewNotes)
{
    const auto signal = a220(48000 * 2);
    h->run(slice(signal, 0, 4096));
    ASSERT_EQ(h->events.size(), 1u);

    auto p = processorSettings();
    p.enabled = false;
    h->setParameters(p);
    h->run(slice(signal, 4096, 4608));
    // 4096 is a multiple of 32, so the next tick is on offset 31 of this call.
    ASSERT_EQ(h->events.size(), 2u);
    EXPECT_EQ(h->events[1], noteOff(4096 + 31, 57));

    h->run(slice(signal, 4608, 4608 + 48000));
    EXPECT_EQ(h->events.size(), 2u) << "no note starts while disabled";

    // Enabled again: the candidate starts afresh on the next tick and needs 23 ticks.
    h->setParameters(processorSettings());
    h->run(slice(signal, 52608, 52608 + 2048), 2048);
    ASSERT_EQ(h->events.size(), 3u);
    EXPECT_EQ(h->events[2], noteOn(52608 + 31 + 22 * 32, 57, h->events[2].data2));
}

TEST_F(TrackerTest, ResetWithoutBufferDeliversTheNoteOffFirstInTheNextCall)
{
    const auto signal = a220(48000);
    h->run(slice(signal, 0, 10000));
    ASSERT_EQ(h->events.size(), 1u);

    h->engine.reset(nullptr);
    h->sinceReset = 0;
    h->process(signal.data() + 10000, 512);
    ASSERT_GE(h->out.count, 1);
    EXPECT_EQ(h->out.events[0].sampleOffset, 0);
    EXPECT_EQ(h->out.events[0].status, 0x80);
    EXPECT_EQ(h->out.events[0].data1, 57);
    EXPECT_EQ(h->out.events[0].data2, 0);

    // The detector restarted too, so the sine starts a new note 2751 samples after the reset.
    h->run(slice(signal, 10512, signal.size()));
    ASSERT_EQ(h->events.size(), 3u);
    EXPECT_EQ(h->events[1], noteOff(10000, 57));
    EXPECT_EQ(h->events[2], noteOn(10000 + 2751, 57, h->events[2].data2));
}

TEST_F(TrackerTest, ResetWithoutASoundingNoteLeavesNothingToDeliver)
{
    h->run(a220(1000));
    h->engine.reset(nullptr);
    h->run(a220(512));
    EXPECT_TRUE(h->events.empty());
}

TEST_F(TrackerTest, ResetIntoABufferAppendsTheNoteOff)
{
    h->run(a220(4096));
    ASSERT_EQ(h->events.size(), 1u);
    MidiEventBuffer buffer;
    buffer.append(5, 0xB0, 7, 100);
    h->engine.reset(&buffer);
    ASSERT_EQ(buffer.count, 2);
    EXPECT_EQ(buffer.events[0].sampleOffset, 5);
    EXPECT_EQ(buffer.events[1].sampleOffset, 0);
    EXPECT_EQ(buffer.events[1].status, 0x80);
    EXPECT_EQ(buffer.events[1].data1, 57);

    h->run(a220(512));
    EXPECT_EQ(h->events.size(), 1u) << "the note-off was already delivered";
}

TEST_F(TrackerTest, PanicBeforeTheCommitForgetsTheCandidate)
{
    // Voiced ticks 2047..2367 (11 of them) are forgotten; counting restarts at tick 2399 and needs
    // 23 ticks: 2399 + 22 * 32 = 3103.
    const auto signal = a220(8000);
    h->run(slice(signal, 0, 2368));
    MidiEventBuffer buffer;
    h->engine.panic(buffer);
    EXPECT_EQ(buffer.count, 0);
    h->run(slice(signal, 2368, signal.size()));
    ASSERT_EQ(h->events.size(), 1u);
    EXPECT_EQ(h->events[0].sample, 3103);
}

TEST_F(TrackerTest, PanicWhileSoundingEndsTheNoteAtOffsetZero)
{
    const auto signal = a220(8192);
    h->run(slice(signal, 0, 4096));
    MidiEventBuffer buffer;
    h->engine.panic(buffer);
    ASSERT_EQ(buffer.count, 1);
    EXPECT_EQ(buffer.events[0].sampleOffset, 0);
    EXPECT_EQ(buffer.events[0].status, 0x80);
    EXPECT_EQ(buffer.events[0].data1, 57);
    EXPECT_EQ(buffer.events[0].data2, 0);

    // The detector keeps running, so the next voiced tick (offset 31) starts a new candidate.
    h->run(slice(signal, 4096, 8192), 4096);
    ASSERT_EQ(h->events.size(), 2u);
    EXPECT_EQ(h->events[1], noteOn(4096 + 31 + 22 * 32, 57, h->events[1].data2));
}

TEST_F(TrackerTest, PrepareEndsTheSoundingNoteInTheNextCall)
{
    const auto signal = a220(48000);
    h->run(slice(signal, 0, 4096));
    h->engine.prepare(rate48k, 512);
    h->run(slice(signal, 4096, 4096 + 8192));
    ASSERT_EQ(h->events.size(), 3u);
    EXPECT_EQ(h->events[1], noteOff(4096, 57));
    EXPECT_EQ(h->events[2], noteOn(4096 + 2751, 57, h->events[2].data2));
}

TEST_F(TrackerTest, PreparingAnUnusableRateStillDeliversTheNoteOffThenStops)
{
    const auto signal = a220(48000 * 2);
    h->run(slice(signal, 0, 4096));
    h->engine.prepare(1.0e6, 512);
    h->run(slice(signal, 4096, 4096 + 48000));
    ASSERT_EQ(h->events.size(), 2u);
    EXPECT_EQ(h->events[1], noteOff(4096, 57));
    EXPECT_EQ(h->engine.inputLevelDb, -120.0f);

    // A usable rate brings it back.
    h->engine.prepare(rate48k, 512);
    h->run(slice(signal, 4096 + 48000, signal.size()));
    ASSERT_EQ(h->events.size(), 3u);
    EXPECT_EQ(h->events[2].sample, 4096 + 48000 + 2751);
}

TEST_F(TrackerTest, NoteChannelIsTheParameterAndTheNoteOffKeepsTheStartingChannel)
{
    auto p = processorSettings();
    p.channel = 5;
    h->setParameters(p);
    const auto signal = sig::joined(sig::joined(a220(24000), sig::silence(24000)), a220(24000));
    h->run(slice(signal, 0, 4096));
    p.channel = 9;
    h->setParameters(p);
    h->run(slice(signal, 4096, signal.size()));

    ASSERT_EQ(h->events.size(), 3u);
    EXPECT_EQ(h->events[0].status, 0x94);
    EXPECT_EQ(h->events[1].status, 0x84);
    EXPECT_EQ(h->events[2].status, 0x98);
}

// Fills a buffer completely with recognisable events.
MidiEventBuffer fullBuffer()
{
    MidiEventBuffer buffer;
    for (int i = 0; i < MidiEventBuffer::capacity; ++i)
        buffer.append(i, 0xB0, 1, i % 128);
    return buffer;
}

void expectRecoveryBurst(const MidiEventBuffer& out)
{
    ASSERT_GE(out.count, 48);
    for (int channel = 0; channel < 16; ++channel)
    {
        SCOPED_TRACE(testing::Message() << "channel " << channel + 1);
        const auto* e = &out.events[channel * 3];
        EXPECT_EQ(e[0].status, 0xB0 + channel);
        EXPECT_EQ(e[0].data1, 120);
        EXPECT_EQ(e[0].data2, 0);
        EXPECT_EQ(e[1].status, 0xB0 + channel);
        EXPECT_EQ(e[1].data1, 123);
        EXPECT_EQ(e[1].data2, 0);
        EXPECT_EQ(e[2].status, 0xE0 + channel);
        EXPECT_EQ(e[2].data1, 0x00);
        EXPECT_EQ(e[2].data2, 0x40);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(e[k].sampleOffset, 0);
    }
}

TEST_F(TrackerTest, ANoteOffLostToAFullBufferIsFollowedByTheRecoveryBurst)
{
    struct Case
    {
        const char* name;
        void (*lose)(MidiEngine&, MidiEventBuffer&);
    };
    const Case cases[] = {
        {"reset", [](MidiEngine& e, MidiEventBuffer& b) { e.reset(&b); }},
        {"panic", [](MidiEngine& e, MidiEventBuffer& b) { e.panic(b); }},
    };
    const auto signal = a220(8192);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto local = makeHarness();
        local->run(slice(signal, 0, 4096));
        ASSERT_EQ(local->engine.getCurrentNote(), 57);

        auto full = fullBuffer();
        c.lose(local->engine, full);
        EXPECT_EQ(full.count, MidiEventBuffer::capacity);
        EXPECT_TRUE(full.overflowed);
        EXPECT_EQ(full.events[511].status, 0xB0) << "stored events stay as they were";
        EXPECT_EQ(local->engine.getCurrentNote(), -1);

        local->process(signal.data() + 4096, 512);
        EXPECT_FALSE(local->out.overflowed);
        expectRecoveryBurst(local->out);
        for (int k = 48; k < local->out.count; ++k)
            EXPECT_NE(local->out.events[k].status, 0x80) << "the lost note-off is not sent late";

        // The burst is sent once.
        local->process(signal.data() + 4608, 512);
        ASSERT_TRUE(local->out.count == 0 || local->out.events[0].data1 != 120);
    }
}

TEST(Tracker, AProcessCallThatFillsItsBufferIsFollowedByTheRecoveryBurst)
{
    // A gated tone with no smoothing and no release makes a note-on and a note-off per cycle; one
    // very long call gathers more than 512 of them.
    auto p = processorSettings();
    p.smoothingMs = 0.0f;
    p.releaseMs = 0.0f;
    p.stability = 0.0f;
    p.thresholdDb = -20.0f;
    const auto burst = sig::sine(220.0, rate48k, 4096, 0.5f);
    std::vector<float> gated;
    for (int cycle = 0; cycle < 320; ++cycle)
    {
        gated.insert(gated.end(), burst.begin(), burst.end());
        gated.insert(gated.end(), 4096, 0.0f);
    }

    auto local = makeHarness(rate48k, p);
    local->process(gated.data(), static_cast<int>(gated.size())); // also checks offset order
    EXPECT_EQ(local->out.count, MidiEventBuffer::capacity);
    EXPECT_TRUE(local->out.overflowed);
    for (size_t k = 0; k < local->events.size(); ++k)
        EXPECT_EQ(local->events[k].status, k % 2 == 0 ? 0x90 : 0x80) << "event " << k;

    const auto tail = sig::silence(512);
    local->process(tail.data(), 512);
    EXPECT_FALSE(local->out.overflowed);
    expectRecoveryBurst(local->out);
    EXPECT_EQ(local->out.count, 48) << "the note was silenced by the burst, not by a late note-off";
}

TEST(Tracker, VibratoWithinTheMarginNeverChangesTheNote)
{
    // A steady 60 for half a second, then ±0.6 semitone of vibrato around it. At 60.6 the neighbour
    // 61 is only 0.2 semitone nearer, below the 0.76 margin. At 1.5 Hz the pitch stays past 60.5 for
    // about 125 ms per swing, longer than the 54 ms change hold, so only the margin keeps the note.
    for (const double vibratoHz : {5.5, 1.5})
    {
        SCOPED_TRACE(testing::Message() << "vibrato " << vibratoHz << " Hz");
        const auto signal = sig::tone(
            [&](int i)
            {
                const double t = i / rate48k;
                return t < 0.5 ? 60.0 : 60.0 + 0.6 * std::sin(2.0 * sig::pi * vibratoHz * (t - 0.5));
            },
            rate48k, 48000 * 4, 0.2f);
        auto held = makeHarness();
        held->run(signal);
        ASSERT_EQ(held->events.size(), 1u);
        EXPECT_EQ(held->events[0].data1, 60);

        // Without stability and hysteresis the same vibrato does change notes: the test can tell.
        auto p = processorSettings();
        p.stability = 0.0f;
        p.hysteresis = 0.0f;
        auto loose = makeHarness(rate48k, p);
        loose->run(signal);
        EXPECT_GT(loose->noteOns().size(), 3u);
    }
}

TEST(Tracker, StepChangeCommitsAtTheChangeHoldTime)
{
    // base = 15 + 0.6 * stability ms, plus 0.3 * stability for a leap of 11 semitones or more:
    // 54 ms and 73.5 ms at stability 65, 15 ms at stability 0 (which also follows the pitch
    // directly rather than its median).
    struct Case
    {
        double to;
        float stability;
        double baseMs;
    };
    const Case cases[] = {
        {64.0, 65.0f, 54.0}, {55.0, 65.0f, 54.0}, {70.0, 65.0f, 54.0}, {71.0, 65.0f, 73.5},
        {48.0, 65.0f, 73.5}, {64.0, 0.0f, 15.0},  {72.0, 0.0f, 15.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "60 -> " << c.to << " at stability " << c.stability);
        auto p = processorSettings();
        p.stability = c.stability;
        auto local = makeHarness(rate48k, p);
        local->runTicks(sig::tone([&](int i) { return i < 24000 ? 60.0 : c.to; }, rate48k, 48000, 0.2f));

        ASSERT_EQ(local->events.size(), 3u);
        EXPECT_EQ(local->events[0], noteOn(2751, 60, local->events[0].data2));
        const int64_t change = local->events[1].sample;
        EXPECT_EQ(local->events[1], noteOff(change, 60));
        EXPECT_EQ(local->events[2], noteOn(change, static_cast<int>(c.to), local->events[2].data2));
        expectChangeAtHoldTime(*local, 60, static_cast<int>(c.to), c.baseMs, change);
    }
}

TEST(Tracker, GlideInCMajorSkipsTheNoteOutsideTheScale)
{
    // Hold 60, glide to 62 over a second, hold 62. 61 is not in C major; the change to 62 starts
    // timing once the median passes 61 + 0.76 / 2 = 61.38.
    auto p = processorSettings();
    p.scale = 1;
    auto local = makeHarness(rate48k, p);
    local->runTicks(sig::tone(
        [](int i)
        {
            const double t = i / rate48k;
            return t < 0.5 ? 60.0 : (t < 1.5 ? 60.0 + 2.0 * (t - 0.5) : 62.0);
        },
        rate48k, 48000 * 2, 0.2f));

    ASSERT_EQ(local->events.size(), 3u);
    EXPECT_EQ(local->events[0].data1, 60);
    const int64_t change = local->events[1].sample;
    EXPECT_EQ(local->events[1], noteOff(change, 60));
    EXPECT_EQ(local->events[2], noteOn(change, 62, local->events[2].data2));
    expectChangeAtHoldTime(*local, 60, 62, 54.0, change);
}

TEST(Tracker, GlidesInDMajorOnlySoundScaleNotes)
{
    auto p = processorSettings();
    p.key = 2;
    p.scale = 1;
    const bool inDMajor[12] = {false, true, true, false, true, false, true, true, false, true, false, true};
    struct Case
    {
        double from, to;
    };
    for (const Case c : {Case{57.0, 69.0}, Case{69.0, 57.0}})
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto local = makeHarness(rate48k, p);
        local->run(sig::tone(
            [&](int i)
            {
                const double t = i / rate48k;
                return t < 0.3 ? c.from : (t < 3.3 ? c.from + (c.to - c.from) * (t - 0.3) / 3.0 : c.to);
            },
            rate48k, static_cast<int>(rate48k * 3.6), 0.2f));

        const auto ons = local->noteOns();
        ASSERT_GE(ons.size(), 5u);
        EXPECT_EQ(ons.front().data1, static_cast<int>(c.from));
        EXPECT_EQ(ons.back().data1, static_cast<int>(c.to));
        for (size_t k = 0; k < ons.size(); ++k)
        {
            EXPECT_TRUE(inDMajor[ons[k].data1 % 12]) << "note " << ons[k].data1;
            if (k > 0)
            {
                EXPECT_EQ(ons[k].data1 > ons[k - 1].data1, c.to > c.from) << "the glide never turns back";
            }
        }
    }
}

TEST(Tracker, SungPhraseGivesItsNotesWhateverTheChunkSize)
{
    const std::vector<sig::SungNote> phrase = {
        {60.0, 0.4}, {-1.0, 0.25}, {62.0, 0.4}, {-1.0, 0.25}, {64.0, 0.4},
        {65.0, 0.4}, {67.0, 0.6},  {-1.0, 0.3}, {72.0, 0.5},  {-1.0, 0.5},
    };
    const auto signal = sig::sungPhrase(phrase, rate48k, 0.3f);

    auto reference = makeHarness();
    reference->run(signal, 512);

    std::vector<int> sung;
    int sounding = -1;
    for (const auto& e : reference->events)
    {
        if (isNoteOn(e))
        {
            EXPECT_EQ(sounding, -1) << "a note-on while " << sounding << " still sounds";
            sounding = e.data1;
            sung.push_back(e.data1);
        }
        else
        {
            ASSERT_TRUE(isNoteOff(e));
            EXPECT_EQ(e.data1, sounding);
            EXPECT_EQ(e.data2, 0);
            sounding = -1;
        }
    }
    EXPECT_EQ(sung, (std::vector<int>{60, 62, 64, 65, 67, 72}));
    EXPECT_EQ(sounding, -1) << "the final rest releases the last note";

    for (const int chunk : {1, 31, 32, 500, 2048, 4801})
    {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        auto local = makeHarness();
        local->run(signal, chunk);
        EXPECT_EQ(local->events, reference->events);
    }
}

TEST(Tracker, NonFiniteInputIsSilenceAndLoudInputIsClampedToFour)
{
    auto dirty = a220(48000 * 2);
    auto clean = dirty;
    for (const int start : {6000, 30000, 70000})
    {
        sig::insertNonFiniteBurst(dirty, start, 500);
        std::fill(clean.begin() + start, clean.begin() + start + 500, 0.0f);
    }
    for (int i = 50000; i < 50200; ++i)
    {
        dirty[static_cast<size_t>(i)] = i % 2 == 0 ? 1.0e9f : -1.0e9f;
        clean[static_cast<size_t>(i)] = i % 2 == 0 ? 4.0f : -4.0f;
    }

    auto withDirtyInput = makeHarness();
    auto withCleanInput = makeHarness();
    for (size_t start = 0; start + 512 <= dirty.size(); start += 512)
    {
        withDirtyInput->process(dirty.data() + start, 512);
        withCleanInput->process(clean.data() + start, 512);
        ASSERT_TRUE(std::isfinite(withDirtyInput->engine.inputLevelDb));
        ASSERT_EQ(withDirtyInput->engine.inputLevelDb, withCleanInput->engine.inputLevelDb) << "at " << start;
        ASSERT_EQ(withDirtyInput->engine.pitchEngine.detectedPitch,
                  withCleanInput->engine.pitchEngine.detectedPitch);
    }
    EXPECT_EQ(withDirtyInput->events, withCleanInput->events);
    EXPECT_FALSE(withDirtyInput->events.empty());
}

TEST(Tracker, MissingInputReadsAsSilence)
{
    const auto sine = a220(24000);
    const auto zeros = sig::silence(512);

    auto reference = makeHarness();
    reference->run(sine);
    for (int k = 0; k < 20; ++k)
        reference->process(zeros.data(), 512);
    ASSERT_EQ(reference->events.size(), 2u) << "note-on, then the note-off in the silence";

    using Feed = void (*)(MidiEngine&, MidiEventBuffer&, const float*);
    const Feed feeds[] = {
        [](MidiEngine& e, MidiEventBuffer& out, const float*) { e.process(nullptr, 1, 512, out); },
        [](MidiEngine& e, MidiEventBuffer& out, const float*)
        {
            const float* channels[1] = {nullptr};
            e.process(channels, 1, 512, out);
        },
        [](MidiEngine& e, MidiEventBuffer& out, const float* samples)
        {
            const float* channels[1] = {samples};
            e.process(channels, 0, 512, out);
        },
    };
    for (size_t f = 0; f < std::size(feeds); ++f)
    {
        SCOPED_TRACE(testing::Message() << "feed " << f);
        auto local = makeHarness();
        local->run(sine);
        for (int k = 0; k < 20; ++k)
        {
            feeds[f](local->engine, local->out, sine.data());
            local->collect(local->position, 512);
            local->position += 512;
        }
        EXPECT_EQ(local->events, reference->events);
    }
}

} // namespace
