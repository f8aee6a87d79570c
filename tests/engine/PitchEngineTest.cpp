#include "PitchEngine.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using wbl::PitchEngine;
namespace sig = wbl::signals;

struct Reading
{
    float pitch;
    float confidence;
};

// Feeds `signal` in blocks of `blockSize` and returns the reading after each block.
std::vector<Reading> feed(PitchEngine& engine, const std::vector<float>& signal, int blockSize = 256)
{
    std::vector<Reading> readings;
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(blockSize))
    {
        const int n = static_cast<int>(std::min(signal.size() - start, static_cast<size_t>(blockSize)));
        const float* channels[1] = {signal.data() + start};
        engine.process(channels, 1, n);
        readings.push_back({engine.detectedPitch, engine.pitchConfidence});
    }
    return readings;
}

// Feeds one sample at a time and returns the index of the first sample after which a pitch is
// reported, or -1.
int firstVoicedSample(PitchEngine& engine, const std::vector<float>& signal)
{
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const float* channels[1] = {signal.data() + i};
        engine.process(channels, 1, 1);
        if (engine.detectedPitch >= 0.0f)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(PitchEngineTest, DetectsSinesAcrossTheVoiceRangeAtCommonRates)
{
    // Parabolic refinement is coarser at the short lags of high notes (12 lags at 1 kHz).
    const double frequencies[] = {60.0,  82.41,  110.0, 146.83, 220.0, 261.63,
                                  392.0, 523.25, 700.0, 880.0,  1000.0};
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        for (const double hz : frequencies)
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate << " Hz");
            PitchEngine engine;
            engine.prepare(rate, 512);
            const auto readings = feed(engine, sig::sine(hz, rate, static_cast<int>(rate * 0.5), 0.5f));

            const double tolerance = hz <= 500.0 ? 0.02 : 0.1;
            EXPECT_NEAR(readings.back().pitch, sig::hzToMidi(hz), tolerance);
            EXPECT_GT(readings.back().confidence, 0.95f);
        }
    }
}

TEST(PitchEngineTest, ReadingDoesNotDependOnLevel)
{
    // 0.002 is just above the energy gate after filtering; 10 is beyond full scale but inside ±16.
    for (const float amplitude : {0.002f, 0.05f, 1.0f, 10.0f})
    {
        SCOPED_TRACE(testing::Message() << "amplitude " << amplitude);
        PitchEngine engine;
        engine.prepare(48000.0, 512);
        const auto readings = feed(engine, sig::sine(220.0, 48000.0, 24000, amplitude));
        EXPECT_NEAR(readings.back().pitch, 57.0, 0.01);
        EXPECT_GT(readings.back().confidence, 0.99f);
    }
}

TEST(PitchEngineTest, FirstReportComesWhenTheRingIsFullAndThenEveryHop)
{
    // The ring holds 512 decimated samples, so the first analysis with a result runs on input sample
    // 512 * decimation - 1; decimation is lround(rate / 12000), at least 1.
    struct Case
    {
        double rate;
        int firstIndex;
        int hop;
    };
    const Case cases[] = {
        {48000.0, 2047, 256}, {44100.0, 2047, 256}, {96000.0, 4095, 512},
        {8000.0, 511, 64},    {22050.0, 1023, 128}, {384000.0, 16383, 2048},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        PitchEngine engine;
        engine.prepare(c.rate, 512);
        EXPECT_EQ(engine.getHop(), c.hop);
        const int length = c.firstIndex + 40 * c.hop;
        const auto signal = sig::sine(220.0, c.rate, length, 0.5f);

        EXPECT_EQ(firstVoicedSample(engine, signal), c.firstIndex);
        EXPECT_NEAR(engine.detectedPitch, 57.0, 0.01);
        EXPECT_GT(engine.pitchConfidence, 0.99f);

        // A reset forgets everything, and the count starts again from the next sample.
        engine.reset();
        EXPECT_EQ(engine.detectedPitch, -1.0f);
        EXPECT_EQ(engine.pitchConfidence, 0.0f);
        const std::vector<float> rest(signal.begin() + 1000, signal.end());
        EXPECT_EQ(firstVoicedSample(engine, rest), c.firstIndex);
    }
}

TEST(PitchEngineTest, ResultsChangeOnlyAtAnalysisInstants)
{
    // A glide changes the reading at every analysis; between analyses it must hold still.
    PitchEngine engine;
    engine.prepare(48000.0, 512);
    const auto signal = sig::glide(55.0, 70.0, 48000.0, 24000, 0.5f);

    float previousPitch = engine.detectedPitch;
    float previousConfidence = engine.pitchConfidence;
    int changes = 0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const float* channels[1] = {signal.data() + i};
        engine.process(channels, 1, 1);
        if (engine.detectedPitch != previousPitch || engine.pitchConfidence != previousConfidence)
        {
            EXPECT_EQ(static_cast<int>(i) % 256, 255) << "changed at sample " << i;
            ++changes;
        }
        previousPitch = engine.detectedPitch;
        previousConfidence = engine.pitchConfidence;
    }
    EXPECT_GT(changes, 60);
}

TEST(PitchEngineTest, UnvoicedCases)
{
    struct Case
    {
        const char* name;
        double rate;
        std::vector<float> signal;
        bool detectionEnabled;
        bool rateValid;
    };
    const std::vector<Case> cases = {
        {"digital silence", 48000.0, sig::silence(48000), true, true},
        {"near silence below the energy gate", 48000.0, sig::sine(220.0, 48000.0, 48000, 1.0e-4f), true,
         true},
        {"50 Hz is below the lag range", 48000.0, sig::sine(50.0, 48000.0, 48000, 0.5f), true, true},
        {"detection disabled", 48000.0, sig::sine(220.0, 48000.0, 48000, 0.5f), false, true},
        {"rate 1e6", 1.0e6, sig::sine(220.0, 1.0e6, 100000, 0.5f), true, false},
        {"rate 7999", 7999.0, sig::sine(220.0, 7999.0, 48000, 0.5f), true, false},
        {"rate 384001", 384001.0, sig::sine(220.0, 384001.0, 100000, 0.5f), true, false},
        {"rate NaN", std::numeric_limits<double>::quiet_NaN(), sig::sine(220.0, 48000.0, 48000, 0.5f), true,
         false},
        {"rate +inf", std::numeric_limits<double>::infinity(), sig::sine(220.0, 48000.0, 48000, 0.5f), true,
         false},
        {"rate 0", 0.0, sig::sine(220.0, 48000.0, 48000, 0.5f), true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PitchEngine engine;
        engine.prepare(c.rate, 512);
        wbl::PitchParameters parameters;
        parameters.detectionEnabled = c.detectionEnabled;
        engine.setParameters(parameters);

        EXPECT_EQ(engine.isSampleRateValid(), c.rateValid);
        if (!c.rateValid)
        {
            // An unusable rate behaves as 48 kHz.
            EXPECT_EQ(engine.getDecimation(), 4);
            EXPECT_EQ(engine.getHop(), 256);
        }
        for (const auto& r : feed(engine, c.signal))
        {
            ASSERT_EQ(r.pitch, -1.0f);
            ASSERT_EQ(r.confidence, 0.0f);
        }
    }
}

TEST(PitchEngineTest, DisablingDetectionMakesTheNextAnalysisUnvoiced)
{
    PitchEngine engine;
    engine.prepare(48000.0, 512);
    const auto signal = sig::sine(220.0, 48000.0, 4096, 0.5f);
    feed(engine, signal);
    ASSERT_NEAR(engine.detectedPitch, 57.0, 0.01);

    wbl::PitchParameters off;
    off.detectionEnabled = false;
    engine.setParameters(off);

    // Sample 4096 + 255 is the next analysis; until then the old reading stands.
    const std::vector<float> more(signal.begin(), signal.begin() + 255);
    feed(engine, more);
    EXPECT_NEAR(engine.detectedPitch, 57.0, 0.01);
    feed(engine, {0.1f});
    EXPECT_EQ(engine.detectedPitch, -1.0f);
    EXPECT_EQ(engine.pitchConfidence, 0.0f);
}

TEST(PitchEngineTest, NeverReportsAbovePitchOfTheShortestLag)
{
    // The shortest accepted dip is minLag (12 at 48 kHz, 11 at 44.1 kHz), refined by at most half a
    // lag, so nothing above rate / (minLag - 0.5) can come out; higher tones fold to a longer lag.
    struct Case
    {
        double rate;
        double decimatedRate;
        int minLag;
    };
    for (const Case c : {Case{48000.0, 12000.0, 12}, Case{44100.0, 11025.0, 11}})
    {
        const double ceiling = sig::hzToMidi(c.decimatedRate / (c.minLag - 0.5));
        for (double hz = 1000.0; hz <= 4000.0; hz *= 1.05)
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << c.rate);
            PitchEngine engine;
            engine.prepare(c.rate, 512);
            for (const auto& r : feed(engine, sig::sine(hz, c.rate, 12000, 0.5f)))
                ASSERT_LE(r.pitch, ceiling + 1.0e-4);
        }
    }

    // 1500 Hz has a period of 8 decimated samples, below minLag 12: the first qualifying dip is two
    // periods, 16 lags, i.e. 750 Hz.
    PitchEngine engine;
    engine.prepare(48000.0, 512);
    feed(engine, sig::sine(1500.0, 48000.0, 24000, 0.5f));
    EXPECT_NEAR(engine.detectedPitch, 78.26, 0.01);
}

TEST(PitchEngineTest, DetectionThresholdSetsTheDipLimit)
{
    // Heavy noise raises the dip of a 220 Hz sine to between 0.1 and 0.26. A voiced reading needs a
    // dip c below 0.1 + 0.16 * detectionThreshold, so its confidence 1 - c lies above 1 minus that.
    auto noisy = sig::sine(220.0, 48000.0, 48000, 0.5f);
    sig::mixInto(noisy, sig::whiteNoise(48000, 1.3f));

    int voicedCount[3] = {};
    const float settings[3] = {0.0f, 0.5f, 1.0f};
    for (int s = 0; s < 3; ++s)
    {
        SCOPED_TRACE(testing::Message() << "detectionThreshold " << settings[s]);
        PitchEngine engine;
        engine.prepare(48000.0, 512);
        wbl::PitchParameters parameters;
        parameters.detectionThreshold = settings[s];
        engine.setParameters(parameters);

        const double dipLimit = 0.1 + 0.16 * settings[s];
        for (const auto& r : feed(engine, noisy))
        {
            if (r.pitch < 0.0f)
                continue;
            ++voicedCount[s];
            EXPECT_GT(r.confidence, 1.0 - dipLimit - 1.0e-6);
        }
    }
    EXPECT_EQ(voicedCount[0], 0);
    EXPECT_GT(voicedCount[1], 0);
    EXPECT_GT(voicedCount[2], voicedCount[1] * 2);
}

TEST(PitchEngineTest, NonFiniteSamplesReadAsZeroAndHugeOnesAsSixteen)
{
    auto dirty = sig::sine(220.0, 48000.0, 24000, 0.5f);
    auto clean = dirty;
    for (int start : {3000, 7001, 15000})
    {
        sig::insertNonFiniteBurst(dirty, start, 300);
        for (int i = start; i < start + 300; ++i)
            clean[static_cast<size_t>(i)] = 0.0f;
    }
    for (int i = 20000; i < 20100; ++i)
    {
        dirty[static_cast<size_t>(i)] = (i % 2 == 0) ? 1.0e30f : -1.0e30f;
        clean[static_cast<size_t>(i)] = (i % 2 == 0) ? 16.0f : -16.0f;
    }

    PitchEngine withDirtyInput;
    PitchEngine withCleanInput;
    withDirtyInput.prepare(48000.0, 512);
    withCleanInput.prepare(48000.0, 512);
    const auto dirtyReadings = feed(withDirtyInput, dirty, 64);
    const auto cleanReadings = feed(withCleanInput, clean, 64);

    ASSERT_EQ(dirtyReadings.size(), cleanReadings.size());
    for (size_t i = 0; i < dirtyReadings.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(dirtyReadings[i].pitch));
        ASSERT_EQ(dirtyReadings[i].pitch, cleanReadings[i].pitch) << "block " << i;
        ASSERT_EQ(dirtyReadings[i].confidence, cleanReadings[i].confidence) << "block " << i;
    }

    // Once the bursts have left the analysis window the reading is exact again.
    EXPECT_NEAR(dirtyReadings.back().pitch, 57.0, 0.01);

    // Input that is nothing but NaN and infinities is silence.
    auto garbage = sig::silence(24000);
    sig::insertNonFiniteBurst(garbage, 0, 24000);
    PitchEngine engine;
    engine.prepare(48000.0, 512);
    for (const auto& r : feed(engine, garbage))
        ASSERT_EQ(r.pitch, -1.0f);
}

TEST(PitchEngineTest, NullOrEmptyCallsChangeNothing)
{
    PitchEngine engine;
    engine.prepare(48000.0, 512);
    const auto signal = sig::sine(220.0, 48000.0, 4000, 0.5f);

    // Calls that are ignored must not advance the counters: the first report stays at sample 2047.
    const float* signalChannels[1] = {signal.data()};
    engine.process(signalChannels, 1, 2000);
    const float* nullChannel[1] = {nullptr};
    engine.process(nullptr, 1, 100);
    engine.process(signalChannels, 0, 100);
    engine.process(signalChannels, 1, 0);
    engine.process(signalChannels, 1, -5);
    const std::vector<float> rest(signal.begin() + 2000, signal.end());
    EXPECT_EQ(firstVoicedSample(engine, rest), 47);

    // A null channel pointer is silence: the sample counters run and the level falls to nothing.
    for (int i = 0; i < 40; ++i)
        engine.process(nullChannel, 1, 256);
    EXPECT_EQ(engine.detectedPitch, -1.0f);
    EXPECT_EQ(engine.pitchConfidence, 0.0f);
}

} // namespace
