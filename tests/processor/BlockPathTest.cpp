/*
 * Feeds generated audio and stored takes through a processor one host block at a time, then checks
 * the MIDI sent, the output buffer and the published snapshot. Requests such as recording,
 * playing, resetting or restoring a take are made between blocks and show their effect in the next
 * block processed, so several tests run an empty block first to get a restore out of the way.
 * Event positions count samples on the host's running clock rather than within a block, which lets
 * results from different block sizes be compared directly. Long blocks are worked through in
 * chunks of 2048 samples, and many of the sample numbers below follow from that.
 */
#include "ProcessorTestSupport.h"

#include <limits>

using namespace warblo_test;

namespace
{
// 351.5625 BPM at 48 kHz makes one sample exactly 2^-13 beat, so beat arithmetic is exact.
constexpr double exactTempo = 351.5625;
// Follows from 48000 * 60 / 351.5625. Beats 1 and 2 therefore land on samples 8192 and 16384, and
// positions can be compared as integers without a tolerance.
constexpr double samplesPerBeatExact = 8192.0;

using BlockPathTest = ProcessorTest;

// Gives the required order of events that share a sample. The mask drops the channel, so 0x80 and
// 0x83 both rank 1; whatever is neither a controller nor a note-off ranks 2, which is where
// note-ons fall.
int rank(const SentEvent& e)
{
    const int kind = e.status & 0xF0;
    return kind == 0xB0 ? 0 : (kind == 0x80 ? 1 : 2);
}

// Positions may repeat but never go back, and rank decides within one position. A failed ASSERT
// leaves only this helper, so the calling test carries on with its own checks.
void expectSentInOrder(const std::vector<SentEvent>& events)
{
    // Starts at 1 because each event is compared with the one before it; an empty or single-event
    // list passes.
    for (size_t i = 1; i < events.size(); ++i)
    {
        ASSERT_LE(events[i - 1].position, events[i].position) << "event " << i;
        if (events[i - 1].position == events[i].position)
        {
            ASSERT_LE(rank(events[i - 1]), rank(events[i])) << "event " << i << " at " << events[i].position;
        }
    }
}
} // namespace

TEST_F(BlockPathTest, LongBlocksAreCutIntoChunksWithoutMovingAnyEvent)
{
    // A block of 5000 is worked through as 2048 + 2048 + 904 samples. The first note at 2751 is
    // offset 703 in the second chunk, so an event that lost its chunk's start would show up as
    // 703.
    Host longBlocks(48000.0, 5000);
    Host shortBlocks(48000.0, 512);
    const auto a = longBlocks.sing(20000, 220.0);
    const auto b = shortBlocks.sing(20000, 220.0);

    const auto onsA = noteOns(a);
    ASSERT_FALSE(onsA.empty());
    // The first note comes from the second 2048-sample chunk of the first block.
    EXPECT_EQ(onsA.front().position, 2751);
    EXPECT_EQ(onsA.front().data1, 57);
    EXPECT_EQ(onsA.front().status, 0x90);

    // The sizes must match before the loop, which uses the indices of one list to read the other.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].status, b[i].status);
        EXPECT_EQ(a[i].data1, b[i].data1);
        EXPECT_EQ(a[i].data2, b[i].data2);
    }
}

TEST_F(BlockPathTest, EmptyBlockStillSendsTheCommandsAllNotesOff)
{
    Host host;
    ASSERT_TRUE(host.processor->startRecording());
    std::vector<SentEvent> events;
    // With no samples there is no audio to read, yet the pending record command must still be
    // carried out, and its All Notes Off can only sit at position 0.
    host.block(0, nullptr, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isAllNotesOff());
    EXPECT_EQ(events[0].position, 0);
    EXPECT_TRUE(host.processor->snapshot().recording);
}

TEST_F(BlockPathTest, ControllersThenNoteOffsThenNoteOnsAtOneSample)
{
    // 500 does not divide 8192, so the shared samples fall inside blocks: beat 1 is offset 192 of
    // the block starting at 8000, and beat 2 is offset 384 of the one starting at 16000.
    Host host(48000.0, 500);
    // Take order puts the later note first, so playback appends its note-on before the other's note-off.
    restoreTake(*host.processor, {{62, 0.5, 1.0, 1.0}, {60, 0.5, 0.0, 1.0}}, 2.0, exactTempo);
    host.processor->setPlaying(true);
    // 20000 samples reach past beat 2 at 16384, so the end of the take is included.
    const auto events = host.silence(20000);
    expectSentInOrder(events);

    std::vector<SentEvent> atBeat1, atBeat2;
    for (const auto& e : events)
    {
        if (e.position == static_cast<int>(samplesPerBeatExact))
            atBeat1.push_back(e);
        if (e.position == static_cast<int>(2 * samplesPerBeatExact))
            atBeat2.push_back(e);
    }
    ASSERT_EQ(atBeat1.size(), 2u);
    EXPECT_EQ(atBeat1[0].status, 0x80);
    EXPECT_EQ(atBeat1[0].data1, 60);
    EXPECT_EQ(atBeat1[1].status, 0x90);
    EXPECT_EQ(atBeat1[1].data1, 62);

    // The take ends where its last note ends: All Notes Off goes before that note-off.
    ASSERT_EQ(atBeat2.size(), 2u);
    EXPECT_TRUE(atBeat2[0].isAllNotesOff());
    EXPECT_EQ(atBeat2[1].status, 0x80);
    EXPECT_EQ(atBeat2[1].data1, 62);
    EXPECT_FALSE(host.processor->snapshot().playing);
}

TEST_F(BlockPathTest, BlockOverTheMidiLimitEndsWithAllNotesOffAndResetsNextBlock)
{
    // 13 chunks make 26624 samples. The last note ends at sample 25994 and the take at 26010, so
    // the whole take would fit in this one block if the event count allowed it.
    constexpr int blockSize = 13 * 2048;
    Host host(48000.0, blockSize);
    // 2600 notes of 4 samples every 10 samples: about 400 events per chunk, 5200 in the block.
    std::vector<TakeNote> notes;
    // A pitch comes round again after 24 notes, or 240 samples, long after its 4-sample note has
    // ended, so no two notes of one pitch overlap.
    for (int i = 0; i < 2600; ++i)
        notes.push_back({48 + i % 24, 0.6, i * 10 / 24000.0, 4 / 24000.0});
    restoreTake(*host.processor, notes, 26010 / 24000.0);
    std::vector<SentEvent> events;
    host.block(0, nullptr, events); // applies the restore
    // Drops what the restore sent, so that index 0 below belongs to the play command.
    events.clear();
    host.processor->setPlaying(true);

    host.block(blockSize, nullptr, events);
    // The limit shows as 4096 ordinary places, the play command's All Notes Off and 4095 note
    // events, plus one closing All Notes Off at index 4096. The remaining events of the 5200 are
    // not sent.
    ASSERT_EQ(events.size(), 4097u);
    EXPECT_TRUE(events[0].isAllNotesOff()); // the play command's
    for (size_t i = 1; i < 4096; ++i)
        ASSERT_FALSE(events[i].isAllNotesOff()) << i;
    EXPECT_TRUE(events.back().isAllNotesOff());
    expectSentInOrder(events);
    auto take = host.processor->snapshot();
    EXPECT_TRUE(take.overflow);
    EXPECT_EQ(take.notes.size(), 2600u); // playback loses no notes of the take

    std::vector<SentEvent> next;
    host.block(512, nullptr, next);
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(next.front().isAllNotesOff());
    // The position is on the running clock, so the first sample of the second block is blockSize,
    // not 0.
    EXPECT_EQ(next.front().position, blockSize);
    EXPECT_FALSE(host.processor->snapshot().playing);
}

TEST_F(BlockPathTest, ChunkOverTheEventLimitSendsOnlyAllNotesOffAtItsStart)
{
    Host host(48000.0, 4096);
    // 600 short notes from sample 3000 on, ten after one another on each of 60 pitches, all in the
    // second chunk: more events than one chunk can carry.
    std::vector<TakeNote> notes;
    // The integer division i / 60 gives the row, 0 to 9, so the starts run from 3000 to 3360 in
    // steps of 40 and the last note ends at 3380. The 1200 events thus lie between 2048 and 4095,
    // within the second chunk.
    for (int i = 0; i < 600; ++i)
        notes.push_back({30 + i % 60, 0.5, (3000 + (i / 60) * 40) / 24000.0, 20 / 24000.0});
    restoreTake(*host.processor, notes, 2.0);
    host.setParameter("monitor", 1.0f); // after the restore, which brings its own parameters
    std::vector<SentEvent> events;
    host.block(0, nullptr, events); // applies the restore
    events.clear();
    host.processor->setPlaying(true);

    host.block(
        4096, [](int, long) { return 0.25f; }, events);
    // The play command's All Notes Off in the first chunk; the second chunk sends nothing but its own.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].isAllNotesOff());
    EXPECT_EQ(events[0].position, 0);
    EXPECT_TRUE(events[1].isAllNotesOff());
    // 2048 is the start of the chunk, not sample 3000 where its first note would have begun: the
    // overflow discards the chunk's events as a whole instead of cutting them off at the limit.
    EXPECT_EQ(events[1].position, 2048);

    const auto take = host.processor->snapshot();
    EXPECT_TRUE(take.overflow);
    EXPECT_FALSE(take.playing);
    EXPECT_FALSE(take.recording);
    EXPECT_EQ(take.notes.size(), 600u);

    // None of the lost notes reaches the preview instrument: the output is the monitored input alone.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(host.buffer.getSample(ch, i), 0.25f) << "channel " << ch << " sample " << i;
}

TEST_F(BlockPathTest, TheLoudestChannelAfterGainIsAnalysed)
{
    struct Case
    {
        const char* what;
        double leftHz, leftAmp, rightHz, rightAmp;
        float gainDb;
        bool square;
        int expectedNote;
    };
    // 220 Hz is note 57 and 329.63 Hz is note 64, so the detected note tells which channel was
    // analysed. In the tie case +24 dB is a factor of about 15.85, taking 1.0 and 2.0 to about
    // 15.85 and 31.7; if levels were compared before the clamp, the right channel would win and
    // give 64.
    const Case cases[] = {
        {"right louder", 220.0, 0.05, 329.63, 0.2, 0.0f, false, 64},
        {"left louder", 220.0, 0.2, 329.63, 0.05, 0.0f, false, 57},
        // Both clip to +-4 after +24 dB: a tie, which stays on the left channel.
        {"tie after clamp", 220.0, 1.0, 329.63, 2.0, 24.0f, true, 57},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Host host;
        host.setParameter("inputGain", c.gainDb);
        host.setParameter("preview", 0.0f);
        Sine left{c.leftHz, c.leftAmp}, right{c.rightHz, c.rightAmp};
        long last = -1;
        float l = 0.0f, r = 0.0f;
        const auto events = host.run(
            48000,
            [&](int channel, long t)
            {
                // The callback is asked once per channel, but both oscillators must advance once
                // per sample. The first request for a new t computes both values and the other
                // channel reuses them; starting `last` at -1 makes t = 0 count as new.
                if (t != last)
                {
                    l = left.next(48000.0);
                    r = right.next(48000.0);
                    if (c.square)
                    {
                        // A square wave keeps full magnitude at every sample, so both channels
                        // clip throughout and tie exactly. Sines would dip below the clamp at
                        // different moments. Zero counts as positive, which leaves no silent
                        // sample.
                        l = l >= 0.0f ? static_cast<float>(c.leftAmp) : -static_cast<float>(c.leftAmp);
                        r = r >= 0.0f ? static_cast<float>(c.rightAmp) : -static_cast<float>(c.rightAmp);
                    }
                    last = t;
                }
                return channel == 0 ? l : r;
            });
        const auto ons = noteOns(events);
        ASSERT_FALSE(ons.empty());
        for (const auto& on : ons)
            EXPECT_EQ(on.data1, c.expectedNote);
        EXPECT_NEAR(host.processor->livePitch.load(), static_cast<float>(c.expectedNote), 0.3f);
    }
}

TEST_F(BlockPathTest, MonitoringAndOutputAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The output is compared exactly, so the factors are computed with the exponent rounded to
    // float instead of being written as decimals. The exponent is 1.2, giving about 15.85, and its
    // counterpart gives about 0.063.
    const float plus24 = std::pow(10.0f, static_cast<float>(24.0f * 0.05));
    const float minus24 = std::pow(10.0f, static_cast<float>(-24.0f * 0.05));
    // Switches and gain are stored as raw values, the way a host may leave them.
    struct Case
    {
        const char* what;
        float monitor, preview, gainDb, input, expected;
        bool previewSounds; // the playing take's note adds the preview sound to `expected`
    };
    // A monitor switch that is not finite counts as off, while such a preview switch counts as on.
    // The +40 dB case uses an input of 0.1 so that the result, about 1.585, stays below the output
    // clamp of 4; a gain that was not limited would give 10 and be clipped to 4.
    const Case cases[] = {
        {"monitoring off", 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, false},
        {"monitoring on", 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, false},
        {"+24 dB full scale", 1.0f, 0.0f, 24.0f, 1.0f, 4.0f, false},
        {"+24 dB negative full scale", 1.0f, 0.0f, 24.0f, -1.0f, -4.0f, false},
        {"-24 dB", 1.0f, 0.0f, -24.0f, 1.0f, minus24, false},
        {"gain far above the range counts as +24 dB", 1.0f, 0.0f, 40.0f, 0.1f, 0.1f * plus24, false},
        {"gain far below the range counts as -24 dB", 1.0f, 0.0f, -40.0f, 1.0f, minus24, false},
        {"NaN input", 1.0f, 0.0f, 0.0f, nan, 0.0f, false},
        {"infinite input", 1.0f, 0.0f, 0.0f, inf, 0.0f, false},
        {"broken monitor switch", nan, 0.0f, 0.0f, 0.5f, 0.0f, false},
        {"infinite monitor switch", inf, 0.0f, 0.0f, 0.5f, 0.0f, false},
        {"preview on", 1.0f, 1.0f, 0.0f, 0.5f, 0.5f, true},
        {"broken preview switch", 1.0f, nan, 0.0f, 0.5f, 0.5f, true},
        {"infinite preview switch", 0.0f, -inf, 0.0f, 0.5f, 0.0f, true},
    };

    // Every case plays a take note, so that a preview left on would be heard.
    const auto run = [](float monitor, float preview, float gainDb, float input)
    {
        auto host = std::make_unique<Host>();
        restoreTake(*host->processor, {{69, 1.0, 0.0, 1.0}}, 1.0);
        // After the restore, which brings its own parameters.
        auto& raw = host->processor->parameters;
        raw.getRawParameterValue("monitor")->store(monitor);
        raw.getRawParameterValue("preview")->store(preview);
        raw.getRawParameterValue("inputGain")->store(gainDb);
        host->processor->setPlaying(true);
        // The returned host still holds the buffer of its last block. The take's note lasts one
        // beat, 24000 samples, so it is still sounding after 1024.
        host->run(1024, [&](int, long) { return input; });
        return host;
    };
    // The preview sound alone, for the same last block.
    const auto previewOnly = run(0.0f, 1.0f, 0.0f, 0.0f);
    // Guards the cases below: if the preview were silent, those that expect it would pass without
    // proving anything.
    ASSERT_GT(previewOnly->buffer.getMagnitude(0, 0, 512), 0.05f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto host = run(c.monitor, c.preview, c.gainDb, c.input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < host->buffer.getNumSamples(); ++i)
            {
                // Each case plays the same take over the same blocks as the reference run, so the
                // preview samples repeat exactly and can be added to the expected input without a
                // tolerance.
                const float p = c.previewSounds ? previewOnly->buffer.getSample(ch, i) : 0.0f;
                ASSERT_EQ(host->buffer.getSample(ch, i), c.expected + p)
                    << "channel " << ch << " sample " << i;
            }
    }
}

TEST_F(BlockPathTest, NonFiniteInputIsSilenceForTheAnalysis)
{
    Host host;
    // Half a second is far longer than the 2751 samples a 220 Hz tone needs for its first note, so
    // the lack of a note is not just its usual delay. The level then reads -120 dB and the pitch
    // -1, meaning none.
    const auto events = host.run(24000, [](int, long) { return std::numeric_limits<float>::quiet_NaN(); });
    EXPECT_TRUE(noteOns(events).empty());
    EXPECT_EQ(host.processor->liveLevelDb.load(), -120.0f);
    EXPECT_EQ(host.processor->livePitch.load(), -1.0f);
}

TEST_F(BlockPathTest, HostTempoIsUsedOnlyInsideItsWindow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // The "tempo" value is stored raw, so that the audio thread's own clamp is what is tested.
    struct Case
    {
        std::optional<double> hostBpm;
        bool hasPosition;
        float tempoParameter;
        double expected;
    };
    // A host tempo counts from 20 to 400 BPM, both ends included. Outside that it is ignored, not
    // clamped: 500 with a parameter of 120 gives 120, not 400. The parameter is then limited to 40
    // to 240, so 500 with a parameter of 10 gives 40, and a NaN parameter gives 120.
    const Case cases[] = {
        {0.0, true, 120.0f, 120.0},        {500.0, true, 120.0f, 120.0},
        {20.0, true, 120.0f, 20.0},        {400.0, true, 120.0f, 400.0},
        {nan, true, 90.0f, 90.0},          {std::nullopt, true, 77.0f, 77.0},
        {140.0, false, 100.0f, 100.0},     {19.99, true, 60.0f, 60.0},
        {133.3, true, 60.0f, 133.3},       {std::nullopt, true, 1000.0f, 240.0},
        {std::nullopt, true, 10.0f, 40.0}, {500.0, true, 10.0f, 40.0},
        {std::nullopt, true, nanf, 120.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "host " << (c.hostBpm ? *c.hostBpm : -1.0) << ", parameter " << c.tempoParameter);
        Host host;
        FakePlayHead playHead;
        playHead.bpm = c.hostBpm;
        playHead.hasPosition = c.hasPosition;
        host.processor->setPlayHead(&playHead);
        host.processor->parameters.getRawParameterValue("tempo")->store(c.tempoParameter);
        host.processor->startRecording();
        // The tempo is taken when the record command is carried out, which needs a block to run.
        host.silence(512);
        EXPECT_EQ(host.processor->snapshot().tempo, c.expected);
        // The play head is declared after the host and so is destroyed first; clearing the pointer
        // keeps the processor from holding a dangling one.
        host.processor->setPlayHead(nullptr);
    }
}

TEST_F(BlockPathTest, ResetRequestSilencesEverythingAtTheStartOfTheNextBlock)
{
    Host host;
    host.processor->startRecording();
    auto events = host.sing(9600, 220.0);
    ASSERT_EQ(noteOns(events).size(), 1u);
    ASSERT_TRUE(host.processor->snapshot().recording);

    host.processor->reset();
    // Read before singing, because running the block advances the clock.
    const long blockStart = host.clock;
    const auto next = host.sing(512, 220.0);
    ASSERT_GE(next.size(), 2u);
    EXPECT_TRUE(next[0].isAllNotesOff());
    EXPECT_EQ(next[0].position, blockStart);
    EXPECT_TRUE(next[1].isNoteOff());
    EXPECT_EQ(next[1].data1, 57);
    EXPECT_EQ(next[1].position, blockStart);
    // 512 samples are too few for the restarted engine to find a note, even though the tone goes
    // on.
    EXPECT_TRUE(noteOns(next).empty());

    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.recording);
    ASSERT_EQ(take.notes.size(), 1u);
    // The reset closes the note still being sung exactly at the end of the take, so only rounding
    // may separate the two.
    EXPECT_NEAR(take.notes[0].startBeat + take.notes[0].lengthBeats, take.lengthBeats, 1e-12);

    // The engine starts afresh: singing again gives a new note after its usual delay.
    const auto again = host.sing(9600, 220.0);
    EXPECT_EQ(noteOns(again).size(), 1u);
}

TEST_F(BlockPathTest, TakePlaybackMutesTheLiveVoiceUntilItEnds)
{
    Host host;
    restoreTake(*host.processor, {{72, 0.8, 0.0, 0.5}}, 1.0); // 1 beat = 24000 samples
    host.processor->setPlaying(true);
    const auto events = host.sing(48000, 220.0);
    const auto ons = noteOns(events);
    // The take's note ends at sample 12000 but the take itself lasts until 24000. Live notes may
    // appear only after the latter, so the muting follows the take's length and not its last note.
    ASSERT_GE(ons.size(), 2u);
    EXPECT_EQ(ons[0].data1, 72);
    EXPECT_EQ(ons[0].position, 0);
    for (size_t i = 1; i < ons.size(); ++i)
    {
        EXPECT_EQ(ons[i].data1, 57);
        EXPECT_GT(ons[i].position, 24000);
    }
}

TEST_F(BlockPathTest, ReleaseAndPrepareStopTheTakeAndKeepItsNotes)
{
    using Access = WarbloProcessorTestAccess;
    constexpr double b = 1.0 / 24000.0; // one sample at 120 BPM and 48 kHz
    struct Case
    {
        const char* what;
        std::function<void(WarbloProcessor&)> call;
        bool allNotesOffNext; // releasing always raises the reset request; preparing only in playback
    };
    const Case cases[] = {
        {"releaseResources", [](WarbloProcessor& p) { p.releaseResources(); }, true},
        {"prepareToPlay at the same rate", [](WarbloProcessor& p) { p.prepareToPlay(48000.0, 512); }, false},
        {"prepareToPlay at a new rate", [](WarbloProcessor& p) { p.prepareToPlay(96000.0, 256); }, false},
    };
    // Runs one silent block and checks that it sends exactly the expected events, all at its first
    // sample. When both are expected, All Notes Off is at the front and the voice's note-off at
    // the back; with only one, front and back are the same event.
    const auto expectNextBlock = [](Host& host, bool allNotesOff, bool voiceNoteOff)
    {
        const long blockStart = host.clock;
        const auto events = host.silence(512);
        ASSERT_EQ(events.size(), (allNotesOff ? 1u : 0u) + (voiceNoteOff ? 1u : 0u));
        if (allNotesOff)
        {
            EXPECT_TRUE(events.front().isAllNotesOff());
        }
        if (voiceNoteOff)
        {
            EXPECT_TRUE(events.back().isNoteOff());
            EXPECT_EQ(events.back().data1, 57);
        }
        for (const auto& e : events)
            EXPECT_EQ(e.position, blockStart);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            SCOPED_TRACE("during a sung recording");
            Host host;
            host.recordOneSungNote();
            const auto before = host.processor->snapshot();
            ASSERT_TRUE(before.recording);
            ASSERT_EQ(before.notes.size(), 1u);
            // 9216 samples are 18 blocks of 512, or 0.384 beat. The sung note is still open here,
            // so this position is where the call must end it.
            ASSERT_DOUBLE_EQ(before.positionBeats, 9216 * b);

            c.call(*host.processor);
            const auto take = host.processor->snapshot();
            EXPECT_FALSE(take.recording);
            EXPECT_FALSE(take.playing);
            EXPECT_EQ(take.lengthBeats, before.lengthBeats);
            ASSERT_EQ(take.notes.size(), 1u);
            EXPECT_EQ(take.notes[0].startBeat, before.notes[0].startBeat);
            EXPECT_NEAR(take.notes[0].startBeat + take.notes[0].lengthBeats, before.positionBeats, 1e-12);
            // The engine still holds the sung note: a reset, or its own preparation, ends it.
            expectNextBlock(host, c.allNotesOffNext, true);
        }
        {
            SCOPED_TRACE("during playback");
            Host host;
            // Eight beats are 192000 samples, so after 2048 both the note and the take are far
            // from their end.
            restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
            host.processor->setPlaying(true);
            host.silence(2048);
            ASSERT_TRUE(host.processor->snapshot().playing);

            c.call(*host.processor);
            const auto take = host.processor->snapshot();
            EXPECT_FALSE(take.playing);
            // Stopping keeps the playback position, about 0.0853 beat, instead of rewinding to 0.
            EXPECT_NEAR(take.positionBeats, 2048 * b, 1e-12);
            EXPECT_EQ(take.lengthBeats, 8.0);
            EXPECT_EQ(take.notes.size(), 1u);
            // The take's sounding note has no note-off of its own: All Notes Off ends it.
            expectNextBlock(host, true, false);
        }
        {
            SCOPED_TRACE("with notes opened at the record position");
            Host host;
            auto& p = *host.processor;
            // Notes are put straight into the take without running audio, which places them at
            // exact beats and leaves the engine with no voice of its own.
            Access::beginRecording(p, 120.0);
            Access::setRecordBeat(p, 1.0);
            wbl::MidiEventBuffer on;
            on.append(0, 0x90, 50, 100);
            Access::capture(p, on, b);
            Access::setRecordBeat(p, 2.0);
            // The buffer is reused; without clearing it, the note-on for 50 would be captured a
            // second time.
            on.clear();
            on.append(0, 0x90, 52, 100);
            Access::capture(p, on, b);

            c.call(p);
            EXPECT_FALSE(Access::recording(p));
            EXPECT_EQ(Access::openNote(p, 50), -1);
            EXPECT_EQ(Access::openNote(p, 52), -1);
            // Opened at beat 1 and closed at the record position, beat 2. Note 52 has no such
            // distance and gets the minimum of one sample, 1/24000 beat, even when the call has
            // just switched to 96 kHz, where a sample is 1/48000 beat.
            EXPECT_DOUBLE_EQ(Access::note(p, 0).lengthBeats, 1.0);
            // Opened at the record position itself: one sample long, at the rate it was recorded at.
            EXPECT_EQ(Access::note(p, 1).lengthBeats, b);
            // Closing the notes leaves the take's length where the last chunk put it.
            EXPECT_EQ(Access::lengthBeats(p), 0.0);
            const auto take = p.snapshot();
            ASSERT_EQ(take.notes.size(), 2u);
            EXPECT_DOUBLE_EQ(take.notes[0].lengthBeats, 1.0);
            EXPECT_EQ(take.notes[1].lengthBeats, b);
            EXPECT_FALSE(take.recording);
            // The engine never sounded these notes, so no voice note-off is due; after the two
            // prepare cases the block sends nothing.
            expectNextBlock(host, c.allNotesOffNext, false);
        }
    }
}
