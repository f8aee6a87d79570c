// The refining thread on its own: a finished take re-read from its stored audio, handed over for
// the take it was read from, with the live notes kept past the audio's cap.
#include "TakeRefiner.h"
#include "WorkingTake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double rate = 48000.0;

// A3 sung from 0.2 to 0.8 s and C4 from 1.5 to 2.5 s, over 3 s.
std::vector<float> twoSungNotes()
{
    std::vector<float> samples(static_cast<size_t>(3.0 * rate), 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double frequency = t < 1.2 ? 220.0 : 261.63;
        phase += twoPi * frequency / rate;
        const bool sounding = (t >= 0.2 && t < 0.8) || (t >= 1.5 && t < 2.5);
        samples[i] = sounding ? static_cast<float>(0.2 * std::sin(phase)) : 0.0f;
    }
    return samples;
}

// Starts a take at 120 BPM and stores the two sung notes as its audio; returns the input.
std::vector<float> recordTwoSungNotes(warblo::TakeRefiner& refiner, warblo::WorkingTake& take,
                                      warblo::TakeAudio& audio)
{
    refiner.prepareForTake();
    take.setSampleRate(rate);
    take.startRecording(120.0);
    audio.prepare(rate);
    auto input = twoSungNotes();
    audio.write(input.data(), static_cast<int>(input.size()));
    return input;
}

wbl::MidiEvent event(double seconds, int status, int pitch)
{
    wbl::MidiEvent e;
    e.sampleOffset = static_cast<int32_t>(seconds * rate);
    e.status = static_cast<uint8_t>(status);
    e.data1 = static_cast<uint8_t>(pitch);
    e.data2 = (status & 0xF0) == 0x90 ? 100 : 0;
    return e;
}
} // namespace

TEST(TakeRefiner, PastTheAudioCapTheTakeKeepsItsLiveNotes)
{
    warblo::TakeExchange exchange;
    warblo::WorkingTake take(exchange.published);
    warblo::TakeAudio audio(1.0);
    warblo::TakeRefiner refiner(audio, audio, exchange, [] { return warblo::TakeRefiner::Settings{}; });

    const auto input = recordTwoSungNotes(refiner, take, audio);

    // The live notes, sent a little after they were sung.
    wbl::MidiEventBuffer events;
    for (const auto& e :
         {event(0.26, 0x90, 57), event(0.9, 0x80, 57), event(1.56, 0x90, 60), event(2.6, 0x80, 60)})
        events.events[events.count++] = e;
    const double b = take.beatsPerSample();
    take.capture(events, b);
    take.advanceRecording(static_cast<int>(input.size()), b);
    take.close();
    exchange.published.sequence.fetch_add(1);
    take.publish();
    exchange.published.sequence.fetch_add(1);

    refiner.post(take.generation(), audio.storedSamples(), take.firstBeat());
    ASSERT_TRUE(refiner.waitUntilIdle(60000));
    const auto refined = exchange.snapshot();
    ASSERT_EQ(refined.notes.size(), 2u);
    // Inside the cap the note is the refined one, where it was sung; past it, the live one.
    EXPECT_EQ(refined.notes[0].pitch, 57);
    EXPECT_NEAR(refined.notes[0].startBeat, 0.4, 0.06);
    EXPECT_LE(refined.notes[0].startBeat + refined.notes[0].lengthBeats, 2.0 + 1e-9);
    EXPECT_EQ(refined.notes[1].pitch, 60);
    EXPECT_DOUBLE_EQ(refined.notes[1].startBeat, 1.56 * 2.0);
    EXPECT_EQ(refined.generation, take.generation());

    // A refinement of an older take is never shown over a new one.
    take.startRecording(120.0);
    exchange.published.sequence.fetch_add(1);
    take.publish();
    exchange.published.sequence.fetch_add(1);
    EXPECT_TRUE(exchange.snapshot().notes.empty());
}

// A setting that shapes notes changed after the take was refined: the held audio is read again with
// it, and only while that take is the current one.
TEST(TakeRefiner, AChangedSettingReadsTheHeldTakeAgain)
{
    warblo::TakeExchange exchange;
    warblo::WorkingTake take(exchange.published);
    warblo::TakeAudio audio;
    std::atomic<int32_t> key{0}, scale{0};
    warblo::TakeRefiner refiner(audio, audio, exchange,
                                [&]
                                {
                                    warblo::TakeRefiner::Settings settings;
                                    settings.notes.key = key.load();
                                    settings.notes.scale = scale.load();
                                    return settings;
                                });
    const auto publish = [&]
    {
        exchange.published.sequence.fetch_add(1);
        take.publish();
        exchange.published.sequence.fetch_add(1);
    };
    const auto pitches = [&]
    {
        std::vector<int> result;
        for (const auto& note : exchange.snapshot().notes)
            result.push_back(note.pitch);
        return result;
    };

    const auto input = recordTwoSungNotes(refiner, take, audio);
    take.advanceRecording(static_cast<int>(input.size()), take.beatsPerSample());
    take.close();
    publish();
    refiner.post(take.generation(), audio.storedSamples(), take.firstBeat());
    ASSERT_TRUE(refiner.waitUntilIdle(60000));
    ASSERT_EQ(pitches(), (std::vector<int>{57, 60}));
    EXPECT_EQ(refiner.heldGeneration(), take.generation());

    // C# major has no A: the A3 is read as one of its neighbours in the key; the C (B#) stays.
    key = 1;
    scale = 1;
    refiner.requestReread();
    ASSERT_TRUE(refiner.waitUntilIdle(60000));
    const auto inKey = pitches();
    ASSERT_EQ(inKey.size(), 2u);
    EXPECT_TRUE(inKey[0] == 56 || inKey[0] == 58) << inKey[0];
    EXPECT_EQ(inKey[1], 60);

    // A new take has no audio of the old one: asking again reads nothing into it.
    take.startRecording(120.0);
    take.close();
    publish();
    key = 0;
    scale = 0;
    refiner.requestReread();
    ASSERT_TRUE(refiner.waitUntilIdle(60000));
    EXPECT_TRUE(pitches().empty());
    EXPECT_NE(refiner.heldGeneration(), take.generation());
}
