// The take's stored audio: resampled to 16 kHz at every input rate, with what 16 kHz cannot hold
// filtered out rather than folded back, and nothing kept past the cap.
#include "TakeAudio.h"
#include "OfflineNoteTracker.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

std::vector<float> sine(double frequency, double rate, double seconds, double amplitude = 0.5)
{
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(amplitude * std::sin(twoPi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// Records `input` in chunks of an awkward size and reads it back.
std::vector<float> recorded(warblo::TakeAudio& audio, const std::vector<float>& input, double rate)
{
    audio.prepare(rate);
    audio.supplyBlocks();
    for (size_t at = 0; at < input.size(); at += 997)
    {
        audio.supplyBlocks();
        audio.write(input.data() + at, static_cast<int>(std::min<size_t>(997, input.size() - at)));
    }
    return audio.read(audio.storedSamples());
}

// The level and the frequency of a stored tone, away from the filter's start.
void measure(const std::vector<float>& samples, double& rms, double& frequency)
{
    double sum = 0.0;
    int crossings = 0;
    const size_t from = samples.size() / 4;
    for (size_t i = from; i < samples.size(); ++i)
    {
        sum += samples[i] * samples[i];
        crossings += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f) ? 1 : 0;
    }
    const double seconds = static_cast<double>(samples.size() - from) / warblo::TakeAudio::rate;
    rms = std::sqrt(sum / static_cast<double>(samples.size() - from));
    frequency = crossings / (2.0 * seconds);
}
} // namespace

TEST(TakeAudio, KeepsAVoiceAtEveryRateAndFiltersWhat16kHzCannotHold)
{
    for (const double rate : {8000.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        warblo::TakeAudio audio;
        const auto stored = recorded(audio, sine(220.0, rate, 1.0), rate);
        EXPECT_NEAR(static_cast<double>(stored.size()), warblo::TakeAudio::rate, 2.0);
        double rms = 0.0, frequency = 0.0;
        measure(stored, rms, frequency);
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(frequency, 220.0, 2.0);

        if (rate > 24000.0)
        {
            // 11 kHz would fold back to 5 kHz at full level: the low-pass keeps it 20 dB down.
            const auto folded = recorded(audio, sine(11000.0, rate, 1.0), rate);
            measure(folded, rms, frequency);
            EXPECT_LT(rms, 0.5 / std::sqrt(2.0) * 0.1);
        }
    }
}

TEST(TakeAudio, StopsAtTheCapAndAtAMissingBlock)
{
    warblo::TakeAudio capped(0.5);
    const auto stored = recorded(capped, sine(220.0, 48000.0, 1.0), 48000.0);
    EXPECT_EQ(stored.size(), 8000u);
    EXPECT_TRUE(capped.isIncomplete());

    // Without a block supplied ahead, nothing is kept and the take says so.
    warblo::TakeAudio unsupplied;
    unsupplied.prepare(48000.0);
    const auto input = sine(220.0, 48000.0, 0.1);
    unsupplied.write(input.data(), static_cast<int>(input.size()));
    EXPECT_EQ(unsupplied.storedSamples(), 0u);
    EXPECT_TRUE(unsupplied.isIncomplete());

    // A new take starts again from nothing.
    capped.start();
    EXPECT_EQ(capped.storedSamples(), 0u);
    EXPECT_FALSE(capped.isIncomplete());
}

// The refining thread reads the stored take range by range instead of copying it whole as floats; a
// take of several pieces must refine to exactly the notes and pitch track of the whole copy.
TEST(TakeAudio, RefinedRangeByRangeExactlyAsFromAWholeCopy)
{
    std::vector<wbl::signals::SungNote> phrase;
    for (int i = 0; i < 30; ++i)
    {
        phrase.push_back({static_cast<double>(52 + (i * 7) % 19), 0.4 + 0.1 * (i % 5)});
        phrase.push_back({-1.0, i % 4 == 0 ? 0.3 : 0.08});
    }
    const double rate = 44100.0;
    auto input = wbl::signals::sungPhrase(phrase, rate, 0.3f);
    for (int copies = 0; copies < 3; ++copies) // past one piece of at most 40 s
        input.insert(input.end(), input.begin(),
                     input.begin() + static_cast<std::ptrdiff_t>(input.size() / 3));

    warblo::TakeAudio audio;
    const auto whole = recorded(audio, input, rate);
    ASSERT_GT(whole.size(), static_cast<size_t>(45.0 * warblo::TakeAudio::rate));

    wbl::OfflineNoteTracker fromCopy, fromStore;
    const auto expected = fromCopy.analyse(whole.data(), whole.size(), warblo::TakeAudio::rate, {});
    const auto notes = fromStore.analyse(audio.storedAudio(audio.storedSamples()), {});
    ASSERT_GT(expected.size(), 40u);
    ASSERT_EQ(notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].startSeconds, expected[i].startSeconds) << i;
        EXPECT_EQ(notes[i].endSeconds, expected[i].endSeconds) << i;
        EXPECT_EQ(notes[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ(notes[i].velocity, expected[i].velocity) << i;
    }
    ASSERT_EQ(fromStore.pitchTrack().size(), fromCopy.pitchTrack().size());
    for (size_t t = 0; t < fromCopy.pitchTrack().size(); ++t)
        ASSERT_EQ(fromStore.pitchTrack()[t].pitch, fromCopy.pitchTrack()[t].pitch) << t;
}
