// What the host does around the blocks: bypass, and preparation while something sounds. The rule
// held throughout: a receiver of the MIDI output is never left holding a note.
#include "HeldNotes.h"
#include "ProcessorTestSupport.h"

using namespace warblo_test;

namespace
{
using HostEventsTest = ProcessorTest;

// One bypassed block of the host's running sine on every channel, with a stray incoming note the
// plug-in must not pass on. Returns the MIDI sent; `unchangedSamples` counts outputs equal to inputs.
std::vector<SentEvent> bypassedBlock(Host& host, int n, int& unchangedSamples)
{
    auto& buffer = host.buffer;
    buffer.setSize(host.numChannels, n, false, false, true);
    for (int i = 0; i < n; ++i)
    {
        const float v = host.sine.next(host.sampleRate);
        for (int c = 0; c < host.numChannels; ++c)
            buffer.setSample(c, i, v * (c == 0 ? 1.0f : -0.5f));
    }
    const juce::AudioBuffer<float> input(buffer);
    host.midi.clear();
    host.midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);

    host.processor->processBlockBypassed(buffer, host.midi);

    unchangedSamples = 0;
    for (int c = 0; c < host.numChannels; ++c)
        for (int i = 0; i < n; ++i)
            unchangedSamples += buffer.getSample(c, i) == input.getSample(c, i) ? 1 : 0;

    std::vector<SentEvent> events;
    for (const auto metadata : host.midi)
    {
        SentEvent e;
        e.position = static_cast<int>(host.clock) + metadata.samplePosition;
        e.status = metadata.data[0];
        e.data1 = metadata.numBytes > 1 ? metadata.data[1] : 0;
        e.data2 = metadata.numBytes > 2 ? metadata.data[2] : 0;
        events.push_back(e);
    }
    host.clock += n;
    return events;
}
} // namespace

TEST_F(HostEventsTest, BypassEndsWhatSoundsStopsTheTakeAndStartsCleanAfter)
{
    constexpr int block = 512;
    struct Situation
    {
        const char* what;
        int channels;
        std::function<void(Host&)> start;
        bool voiceSounds; // the engine holds a sung A3 (57) when the bypass begins
    };
    const Situation situations[] = {
        {"a sung note", 2, [](Host& h) { h.sing(9600, 220.0); }, true},
        {"a sung note, mono", 1, [](Host& h) { h.sing(9600, 220.0); }, true},
        {"a recording with a sung note", 2, [](Host& h) { h.recordOneSungNote(); }, true},
        {"take playback", 2,
         [](Host& h)
         {
             restoreTake(*h.processor, {{72, 0.8, 0.0, 8.0}}, 8.0);
             h.processor->setPlaying(true);
             h.silence(2048);
         },
         false},
    };

    for (const auto& s : situations)
    {
        SCOPED_TRACE(s.what);
        Host host(48000.0, block, s.channels);
        HeldNotes held;
        s.start(host);
        held.pitches = {s.voiceSounds ? 57 : 72};
        const auto before = host.processor->snapshot();

        // The first bypassed block ends every note at its start; the voice's own note-off goes too.
        const long bypassStart = host.clock;
        int unchanged = 0;
        const auto first = bypassedBlock(host, block, unchanged);
        EXPECT_EQ(unchanged, block * s.channels) << "the input passes through unchanged";
        ASSERT_EQ(first.size(), s.voiceSounds ? 2u : 1u);
        EXPECT_TRUE(first[0].isAllNotesOff());
        if (s.voiceSounds)
        {
            EXPECT_TRUE(first[1].isNoteOff());
            EXPECT_EQ(first[1].data1, 57);
        }
        for (const auto& e : first)
            EXPECT_EQ(e.position, bypassStart);
        held.apply(first);
        EXPECT_TRUE(held.pitches.empty());

        const auto stopped = host.processor->snapshot();
        EXPECT_FALSE(stopped.recording);
        EXPECT_FALSE(stopped.playing);
        ASSERT_EQ(stopped.notes.size(), before.notes.size());
        if (before.recording)
        {
            // Closed where the recording stood, as a stop would close it.
            EXPECT_NEAR(stopped.notes[0].startBeat + stopped.notes[0].lengthBeats, before.positionBeats,
                        1e-12);
            EXPECT_EQ(stopped.lengthBeats, before.positionBeats);
        }

        // Still bypassed, with the voice still singing: nothing more is sent.
        for (int b = 0; b < 20; ++b)
        {
            const auto later = bypassedBlock(host, block, unchanged);
            EXPECT_TRUE(later.empty()) << "bypassed block " << b;
            EXPECT_EQ(unchanged, block * s.channels);
        }

        // Back from the bypass: a reset first, then the voice is heard afresh and nothing hangs.
        const long returnStart = host.clock;
        const auto back = host.sing(9600, 220.0);
        ASSERT_FALSE(back.empty());
        EXPECT_TRUE(back[0].isAllNotesOff());
        EXPECT_EQ(back[0].position, returnStart);
        const auto ons = noteOns(back);
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].data1, 57);
        EXPECT_GE(ons[0].position, returnStart + block) << "the engine sits out the block of the reset";
        held.apply(back);
        held.apply(host.silence(9600));
        EXPECT_TRUE(held.pitches.empty());

        const auto after = host.processor->snapshot();
        EXPECT_FALSE(after.recording);
        EXPECT_FALSE(after.playing);
        EXPECT_EQ(after.notes.size(), before.notes.size()) << "the bypass ended the recording for good";
    }
}

TEST_F(HostEventsTest, BypassOfAnIdleProcessorSendsOneAllNotesOffPerBypass)
{
    Host host;
    host.silence(2048);
    int unchanged = 0;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const auto first = bypassedBlock(host, 256, unchanged);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(first[0].isAllNotesOff());
        EXPECT_TRUE(bypassedBlock(host, 256, unchanged).empty());
        // A zero-length bypassed block is still a block of the same bypass.
        EXPECT_TRUE(bypassedBlock(host, 0, unchanged).empty());
        const auto back = host.silence(512);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_TRUE(back[0].isAllNotesOff());
        EXPECT_TRUE(host.silence(512).empty());
    }
}

TEST_F(HostEventsTest, PreparingWithoutReleaseLeavesNoNoteHanging)
{
    struct Situation
    {
        const char* what;
        std::function<void(Host&)> start;
        int sounding; // the pitch a receiver holds when the host prepares, or -1
    };
    const Situation situations[] = {
        {"idle", [](Host& h) { h.silence(2048); }, -1},
        {"a sung note", [](Host& h) { h.sing(9600, 220.0); }, 57},
        {"a recording with a sung note", [](Host& h) { h.recordOneSungNote(); }, 57},
        {"take playback",
         [](Host& h)
         {
             restoreTake(*h.processor, {{72, 0.8, 0.0, 8.0}}, 8.0);
             h.processor->setPlaying(true);
             h.silence(2048);
         },
         72},
    };
    struct Preparation
    {
        double rate;
        int block;
    };
    const Preparation preparations[] = {{48000.0, 512}, {44100.0, 1000}, {96000.0, 64}};

    for (const auto& s : situations)
    {
        for (const auto& p : preparations)
        {
            SCOPED_TRACE(std::string(s.what) + " then prepareToPlay(" + std::to_string(p.rate) + ", " +
                         std::to_string(p.block) + ")");
            Host host;
            s.start(host);
            HeldNotes held;
            if (s.sounding >= 0)
                held.pitches = {s.sounding};

            host.processor->prepareToPlay(p.rate, p.block);
            host.sampleRate = p.rate;
            host.blockSize = p.block;
            const auto next = host.silence(p.block);
            held.apply(next);
            EXPECT_TRUE(held.pitches.empty());
            // Only a take's note needs All Notes Off; an idle or singing processor sends no more
            // than the voice's own note-off.
            const bool allNotesOff = !next.empty() && next[0].isAllNotesOff();
            EXPECT_EQ(allNotesOff, s.sounding == 72);
            EXPECT_FALSE(host.processor->snapshot().playing);
            EXPECT_TRUE(noteOns(host.silence(9600)).empty()) << "playback does not resume";
        }
    }
}
