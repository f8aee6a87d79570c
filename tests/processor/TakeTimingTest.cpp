// Takes in time with the music: a take started while a host plays sits on the host's bar grid; the
// count-in starts a take on a bar line; the click falls on the take's beats and starts no note
// when the microphone picks it up.
#include "ProcessorTestSupport.h"

using namespace warblo_test;

namespace
{
using TakeTimingTest = ProcessorTest;

constexpr int rate = 48000;
constexpr double beatsPerSample = 120.0 / (rate * 60.0);

// Sings A3 for half a second into a take started with the play head as it is.
WarbloProcessor::TakeSnapshot recordHalfASecond(Host& host)
{
    host.processor->startRecording();
    host.sing(rate / 2, 220.0);
    host.processor->stopRecording();
    host.silence(512);
    return host.processor->snapshot();
}

// Runs `numSamples` of input from `source` and keeps the first output channel.
std::vector<float> runKeepingOutput(Host& host, int numSamples, const std::function<float(int, long)>& source,
                                    std::vector<SentEvent>& events)
{
    std::vector<float> output;
    for (int done = 0; done < numSamples; done += 512)
    {
        host.block(512, source, events);
        for (int i = 0; i < 512; ++i)
            output.push_back(host.buffer.getSample(0, i));
    }
    return output;
}

// The first note-on of a written MIDI file's track.
std::optional<double> firstNoteOnTick(const juce::File& file)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (!stream.openedOk() || !midiFile.readFrom(stream) || midiFile.getNumTracks() < 1)
        return std::nullopt;
    for (const auto* event : *midiFile.getTrack(0))
        if (event->message.isNoteOn())
            return event->message.getTimeStamp();
    return std::nullopt;
}

// The first sample of every click: the output starts sounding after a silence of 100 ms or more.
std::vector<int> clickStarts(const std::vector<float>& output)
{
    std::vector<int> starts;
    int lastSound = -rate;
    for (int i = 0; i < static_cast<int>(output.size()); ++i)
    {
        if (output[static_cast<size_t>(i)] == 0.0f)
            continue;
        if (i - lastSound > rate / 10)
            starts.push_back(i);
        lastSound = i;
    }
    return starts;
}
} // namespace

TEST_F(TakeTimingTest, ATakeStartedWhileTheHostPlaysSitsOnItsBarGrid)
{
    struct Case
    {
        const char* name;
        bool playing;
        std::optional<double> barStart;
        std::optional<std::pair<int, int>> metre;
        double expectedStart; // beats
        int expectedBar;
    };
    // The play head at quarter note 9.5: in 4/4 that is beat 1.5 of bar 3; in 3/4, beat 0.5 of bar 4.
    const Case cases[] = {
        {"bar start given", true, 8.0, std::nullopt, 1.5, 3},
        {"bar start from the metre", true, std::nullopt, std::pair{3, 4}, 0.5, 4},
        {"transport stopped", false, 8.0, std::nullopt, 0.0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Host host;
        FakePlayHead playHead;
        playHead.bpm = 120.0;
        playHead.playing = c.playing;
        playHead.quarterNotes = 9.5;
        playHead.barStart = c.barStart;
        playHead.metre = c.metre;
        host.processor->setPlayHead(&playHead);
        const auto take = recordHalfASecond(host);
        host.processor->setPlayHead(nullptr);

        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_NEAR(take.notes[0].startBeat, c.expectedStart, 0.06); // within the detector's lag
        EXPECT_EQ(take.startBar, c.expectedBar);
        EXPECT_NEAR(take.lengthBeats, c.expectedStart + (rate / 2) * beatsPerSample, 1e-9);

        // The exported file puts the note at the matching tick, and the state keeps the take.
        const juce::TemporaryFile file(".mid");
        ASSERT_TRUE(host.processor->exportMidi(file.getFile()));
        const auto tick = firstNoteOnTick(file.getFile());
        ASSERT_TRUE(tick.has_value());
        EXPECT_NEAR(*tick, take.notes[0].startBeat * 960.0, 0.5);

        juce::MemoryBlock blob;
        host.processor->getStateInformation(blob);
        auto restored = std::make_unique<WarbloProcessor>();
        restore(*restored, blob);
        const auto back = restored->snapshot();
        ASSERT_EQ(back.notes.size(), 1u);
        EXPECT_EQ(back.notes[0].startBeat, take.notes[0].startBeat);
        EXPECT_EQ(back.startBar, c.expectedBar);
    }
}

TEST_F(TakeTimingTest, ACountInStartsTheTakeOnTheBarLineWithClicksOnTheBeat)
{
    Host host;
    host.setParameter("countIn", 1.0f);
    host.setParameter("metronome", 1.0f);
    host.setParameter("preview", 0.0f);
    host.processor->startRecording();

    // A3 sung from 1.5 s, across the count-in's end at 2 s, until 3 s.
    std::vector<SentEvent> events;
    std::vector<int32_t> countDown;
    const auto source = [](int, long t) -> float
    {
        const bool sung = t >= rate * 3 / 2 && t < rate * 3;
        return sung ? static_cast<float>(0.1414 * std::sin(twoPi * 220.0 * static_cast<double>(t) / rate))
                    : 0.0f;
    };
    std::vector<float> output;
    for (int done = 0; done < rate * 4; done += 512)
    {
        auto chunk = runKeepingOutput(host, 512, source, events);
        output.insert(output.end(), chunk.begin(), chunk.end());
        const auto take = host.processor->snapshot();
        if (done + 512 <= rate * 2)
        {
            ASSERT_FALSE(take.recording) << done;
            countDown.push_back(take.countInBeats);
        }
    }
    host.processor->stopRecording();
    host.silence(512);

    // Four beats counted down, one every half second; then the take, from beat 0 at 2 s.
    EXPECT_EQ(countDown.front(), 4);
    EXPECT_EQ(countDown.back(), 1);
    const auto take = host.processor->snapshot();
    EXPECT_NEAR(take.lengthBeats, rate * 2 * beatsPerSample, 1e-9);
    ASSERT_FALSE(take.notes.empty());
    EXPECT_EQ(take.notes[0].startBeat, 0.0); // sung across the count-in's end
    EXPECT_EQ(take.notes[0].pitch, 57);

    // Clicks on every beat, to the sample: the count-in's four, then the take's.
    const std::vector<int> expected{0, 24000, 48000, 72000, 96000, 120000, 144000, 168000};
    EXPECT_EQ(clickStarts(output), expected);
    const float accent = *std::max_element(output.begin() + 96000, output.begin() + 96600);
    const float plain = *std::max_element(output.begin() + 120000, output.begin() + 120600);
    EXPECT_GT(accent, 1.5f * plain);
    EXPECT_LT(accent, 0.3f);
}

TEST_F(TakeTimingTest, TheClickHeardByTheMicrophoneStartsNoNote)
{
    for (const double gain : {0.0, 12.0, 24.0})
    {
        SCOPED_TRACE(gain);
        Host host;
        host.setParameter("metronome", 1.0f);
        host.setParameter("inputGain", static_cast<float>(gain));
        host.processor->startRecording();
        // Each block's input is the click the previous block sent out, at its full level.
        std::vector<float> heard(512, 0.0f);
        std::vector<SentEvent> events;
        float loudest = 0.0f;
        for (int done = 0; done < rate * 4; done += 512)
        {
            host.block(
                512, [&heard](int, long t) { return heard[static_cast<size_t>(t % 512)]; }, events);
            for (int i = 0; i < 512; ++i)
            {
                heard[static_cast<size_t>(i)] = host.buffer.getSample(0, i);
                loudest = std::max(loudest, std::abs(heard[static_cast<size_t>(i)]));
            }
        }
        EXPECT_GT(loudest, 0.1f); // the clicks were there to be heard
        EXPECT_TRUE(noteOns(events).empty());
    }
}
