/*
 * Checks how the processor turns its MIDI output into a take, plays a take back and obeys the
 * commands to record, stop, play and clear. Some tests hand event buffers straight to a bare
 * processor through Access, while the others run a Host that feeds audio in blocks and collects
 * the events sent. A command is queued by its call and takes effect at the start of the next
 * block, so a test has to run a block before it reads the effect from snapshot(). Expected times
 * are sample positions multiplied by beats per sample.
 */
#include "ProcessorTestSupport.h"

using namespace warblo_test;
using Access = WarbloProcessorTestAccess;

namespace
{
constexpr double exactTempo = 351.5625; // one sample is exactly 2^-13 beat at 48 kHz
// 351.5625 / (48000 * 60) is 1/8192, a power of two, so sample counts multiplied by it carry no
// rounding error and playback positions can be compared exactly.
constexpr double exactB = 1.0 / 8192.0;
// One beat lasts 24000 samples at this tempo, so a block of 512 samples is 512 / 24000, about
// 0.0213 beat.
constexpr double b120 = 120.0 / (48000.0 * 60.0);

using TakeTest = ProcessorTest;

// The channel sits in the low four bits of status, so 0x93 and 0x9F are both note-ons on different
// channels.
wbl::MidiEvent event(int offset, int status, int data1, int data2)
{
    wbl::MidiEvent e;
    e.sampleOffset = offset;
    e.status = static_cast<uint8_t>(status);
    e.data1 = static_cast<uint8_t>(data1);
    e.data2 = static_cast<uint8_t>(data2);
    return e;
}

// Keeps the order of the list, which matters when two events share an offset, such as a note-on
// and its note-off both at sample 5.
wbl::MidiEventBuffer buffer(std::initializer_list<wbl::MidiEvent> events)
{
    wbl::MidiEventBuffer result;
    for (const auto& e : events)
        result.events[result.count++] = e;
    return result;
}
} // namespace

// Without latency compensation a note starts at its note-on and ends at its note-off.
TEST_F(TakeTest, RecordedNotesAreTimedInBeatsFromTheRecordingStart)
{
    Host host;
    host.setParameter("compensation", 0.0f);
    // Moves the clock off zero before recording, so that beats counted from the clock's origin
    // instead of the recording start would fail the comparisons below.
    host.silence(1024);
    ASSERT_TRUE(host.processor->startRecording());
    // The queued command is applied by the next block, so the clock read here is the position of
    // the first recorded sample.
    const long recordStart = host.clock;

    std::vector<SentEvent> events;
    double previousPosition = 0.0;
    double previousLastLength = 0.0;
    bool sawGrowth = false;
    host.sine.frequency = 220.0;
    host.sine.amplitude = 0.1414;
    // Sing, pause, sing a fifth higher, checking the take after every block.
    for (int blockIndex = 0; blockIndex < 140; ++blockIndex)
    {
        const bool voiced = blockIndex < 50 || blockIndex >= 70;
        host.sine.frequency = blockIndex < 50 ? 220.0 : 329.63;
        long last = -1;
        float v = 0.0f;
        host.block(
            512,
            [&](int, long t)
            {
                // Successive calls for the same sample time get the same value. The sine must
                // advance once per sample, or a second request for that sample would shift its
                // phase and change the pitch heard.
                if (t != last)
                {
                    v = voiced ? host.sine.next(48000.0) : 0.0f;
                    last = t;
                }
                return v;
            },
            events);
        const auto take = host.processor->snapshot();
        ASSERT_TRUE(take.recording);
        // Pauses count as recorded time: the position grows by a full block whether or not a note
        // sounds, and while recording it is also the take's length.
        EXPECT_NEAR(take.positionBeats - previousPosition, 512 * b120, 1e-12);
        EXPECT_DOUBLE_EQ(take.positionBeats, take.lengthBeats);
        previousPosition = take.positionBeats;
        if (!take.notes.empty())
        {
            if (take.notes.back().lengthBeats > previousLastLength)
                sawGrowth = true;
            previousLastLength = take.notes.back().lengthBeats;
        }
    }
    EXPECT_TRUE(sawGrowth);

    host.processor->stopRecording();
    // The second note is still being sung when the loop ends, so its note-off arrives only in this
    // block, which also applies the stop. Without it there would be two note-ons but one note-off.
    host.block(512, nullptr, events);
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.recording);
    EXPECT_EQ(take.tempo, 120.0);

    // Every note matches its MIDI note-on and note-off, in beats from the recording start.
    std::vector<SentEvent> ons, offs;
    for (const auto& e : events)
    {
        if (e.isNoteOn())
            ons.push_back(e);
        else if (e.isNoteOff())
            offs.push_back(e);
    }
    ASSERT_EQ(take.notes.size(), 2u);
    ASSERT_EQ(ons.size(), 2u);
    ASSERT_EQ(offs.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(take.notes[i].pitch, ons[i].data1);
        EXPECT_EQ(take.notes[i].velocity, static_cast<float>(ons[i].data2) / 127.0f);
        EXPECT_NEAR(take.notes[i].startBeat, (ons[i].position - recordStart) * b120, 1e-9);
        EXPECT_NEAR(take.notes[i].startBeat + take.notes[i].lengthBeats,
                    (offs[i].position - recordStart) * b120, 1e-9);
    }
    // 220 Hz is MIDI note 57 and 329.63 Hz is note 64, seven semitones higher.
    EXPECT_EQ(take.notes[0].pitch, 57);
    EXPECT_EQ(take.notes[1].pitch, 64);
}

// Runs the capture step alone, one buffer per fresh processor, so that event order and offsets are
// set exactly, without the pitch detection that decides them in a Host.
TEST_F(TakeTest, CaptureTurnsEventsIntoNotes)
{
    struct Case
    {
        const char* what;
        wbl::MidiEventBuffer events;
        std::vector<TakeNote> expected; // velocity as data2 / 127
        // Pitches whose note has had no note-off by the end of the buffer. Such a note is already
        // in the take with a provisional length of one sample, which is why its expected length is
        // b120.
        std::vector<int> stillOpen;
    };
    // Two rules set the lengths. A note lasts at least one sample, so an on and an off both at
    // offset 5 give 1 / 24000 beat. A negative offset counts as the buffer start, so a note-on at
    // -7 with its note-off at 9 starts at beat 0 and lasts 9 samples, not 16.
    const std::vector<Case> cases = {
        {"note-on at sample 24000 starts at beat 1",
         buffer({event(24000, 0x90, 60, 100)}),
         {{60, 100 / 127.0, 1.0, b120}},
         {60}},
        {"repeated note-on closes the earlier note at the new start",
         buffer({event(0, 0x90, 60, 90), event(480, 0x90, 60, 70)}),
         {{60, 90 / 127.0, 0.0, 480 * b120}, {60, 70 / 127.0, 480 * b120, b120}},
         {60}},
        {"note-off without an open note is ignored",
         buffer({event(10, 0x80, 61, 0), event(20, 0x90, 62, 64), event(30, 0x80, 61, 0)}),
         {{62, 64 / 127.0, 20 * b120, b120}},
         {62}},
        {"a note shorter than a sample lasts one sample",
         buffer({event(5, 0x90, 64, 50), event(5, 0x80, 64, 0)}),
         {{64, 50 / 127.0, 5 * b120, b120}},
         {}},
        {"note-on with velocity 0 ends the note; channels are ignored",
         buffer({event(0, 0x93, 65, 127), event(96, 0x9F, 65, 0)}),
         {{65, 1.0, 0.0, 96 * b120}},
         {}},
        {"controllers, bends and negative offsets",
         buffer(
             {event(-7, 0x90, 67, 1), event(3, 0xB0, 123, 0), event(4, 0xE0, 0, 64), event(9, 0x80, 67, 0)}),
         {{67, 1 / 127.0, 0.0, 9 * b120}},
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = std::make_unique<WarbloProcessor>();
        Access::beginRecording(*processor, 120.0);
        Access::capture(*processor, c.events, b120);
        ASSERT_EQ(Access::noteCount(*processor), static_cast<int>(c.expected.size()));
        for (int i = 0; i < Access::noteCount(*processor); ++i)
        {
            const auto note = Access::note(*processor, i);
            const auto& want = c.expected[static_cast<size_t>(i)];
            EXPECT_EQ(note.pitch, want.pitch);
            // Rounding recovers the MIDI value before the float division: 100 / 127.0 times 127
            // gives 100 again, so the exact comparison does not depend on the precision in which
            // the table stores velocity.
            EXPECT_EQ(note.velocity, static_cast<float>(std::lround(want.velocity * 127.0)) / 127.0f);
            EXPECT_DOUBLE_EQ(note.startBeat, want.startBeat);
            EXPECT_DOUBLE_EQ(note.lengthBeats, want.lengthBeats);
            // The published copy must follow later changes too: a note-off or a repeated note-on
            // alters the length of a note that was added earlier.
            const auto published = Access::publishedNote(*processor, i);
            EXPECT_EQ(published.pitch, note.pitch);
            EXPECT_EQ(published.startBeat, note.startBeat);
            EXPECT_EQ(published.lengthBeats, note.lengthBeats);
        }
        // Goes through all 128 pitches so that a note left open by mistake under another pitch is
        // found as well.
        for (int pitch = 0; pitch < 128; ++pitch)
        {
            const bool open = std::find(c.stillOpen.begin(), c.stillOpen.end(), pitch) != c.stillOpen.end();
            EXPECT_EQ(Access::openNote(*processor, pitch) >= 0, open) << "pitch " << pitch;
        }
    }
}

// A take holds 8192 notes. The note-on that finds it full ends the recording at its own time, and
// a note still open is cut there, so no note reaches past the take's end.
TEST_F(TakeTest, NoteOnBeyondCapacityEndsTheRecording)
{
    auto processor = std::make_unique<WarbloProcessor>();
    Access::beginRecording(*processor, 120.0);
    Access::setRecordBeat(*processor, 10.0);
    Access::capture(*processor, buffer({event(0, 0x90, 50, 80)}), b120);
    Access::fillTake(*processor, 8191);
    Access::capture(*processor, buffer({event(0, 0x90, 50, 80)}), b120); // note 8192, open
    ASSERT_EQ(Access::noteCount(*processor), 8192);

    // The buffer starts at beat 10, so the note-on at offset 240 ends the take at 10 + 240 / 24000
    // = 10.01 beats. The note-off at 300 comes after that end and must not lengthen the open note,
    // which keeps 0.01 beat.
    Access::capture(*processor, buffer({event(240, 0x90, 52, 80), event(300, 0x80, 50, 0)}), b120);
    const double x = 10.0 + 240 * b120;
    EXPECT_EQ(Access::noteCount(*processor), 8192);
    EXPECT_FALSE(Access::recording(*processor));
    EXPECT_TRUE(Access::overflow(*processor));
    EXPECT_DOUBLE_EQ(Access::lengthBeats(*processor), x);
    EXPECT_EQ(Access::openNote(*processor, 50), -1);
    EXPECT_DOUBLE_EQ(Access::note(*processor, 8191).lengthBeats, x - 10.0);
}

// Here the overflow happens inside a real block. The note-on that did not fit is still sent, and
// the same block then silences it at its last sample, so it cannot hang.
TEST_F(TakeTest, FullTakeStopsRecordingInTheChunkOfTheNoteOn)
{
    Host host;
    host.processor->startRecording();
    host.silence(512);
    Access::fillTake(*host.processor, 8192);

    std::vector<SentEvent> events;
    long noteBlockStart = -1;
    // The detector decides in which block the note-on falls, so the loop keeps the first block
    // that has one, and gives up after 40.
    for (int i = 0; i < 40 && noteBlockStart < 0; ++i)
    {
        const long start = host.clock;
        const auto blockEvents = host.sing(512, 220.0);
        if (!noteOns(blockEvents).empty())
        {
            noteBlockStart = start;
            events = blockEvents;
        }
    }
    ASSERT_GE(noteBlockStart, 0);
    ASSERT_EQ(events.size(), 3u);
    const long last = noteBlockStart + 511;
    EXPECT_TRUE(events[0].isNoteOn());
    EXPECT_TRUE(events[1].isAllNotesOff());
    EXPECT_EQ(events[1].position, last);
    EXPECT_TRUE(events[2].isNoteOff());
    EXPECT_EQ(events[2].data1, 57);
    EXPECT_EQ(events[2].position, last);

    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.recording);
    EXPECT_TRUE(take.overflow);
    EXPECT_EQ(take.notes.size(), 8192u);
    // Recording began at clock 0, so the note-on's position in samples converts directly to the
    // take's length.
    EXPECT_NEAR(take.lengthBeats, events[0].position * b120, 1e-9);
}

TEST_F(TakeTest, PlaybackSendsTheNotesAndEndsWithAllNotesOffAtTheTakeEnd)
{
    Host host;
    // 1636.25 samples: the end falls in the fourth block and between two samples, which tests the
    // rounding of the end position.
    const double length = (3 * 512 + 100.25) * exactB;
    restoreTake(*host.processor, {{60, 0.8, 0.0, 768 * exactB}, {64, 1.0, 1000 * exactB, 10 * exactB}},
                length, exactTempo);
    std::vector<SentEvent> restoreBlock;
    host.block(0, nullptr, restoreBlock); // applies the restore
    host.processor->setPlaying(true);
    const auto events = host.silence(4096);

    // The first All Notes Off comes from starting playback. Velocity 0.8 becomes 0.8 * 127 =
    // 101.6, sent as 102. The end at 1636.25 is sent at 1637, the first whole sample not before
    // it. The zero-length restore block leaves the clock at 0, so these positions are absolute.
    std::vector<SentEvent> expected = {{0, 0xB0, 123, 0},     {0, 0x90, 60, 102},  {768, 0x80, 60, 0},
                                       {1000, 0x90, 64, 127}, {1010, 0x80, 64, 0}, {1637, 0xB0, 123, 0}};
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(events[i].position, expected[i].position) << i;
        EXPECT_EQ(events[i].status, expected[i].status) << i;
        EXPECT_EQ(events[i].data1, expected[i].data1) << i;
        EXPECT_EQ(events[i].data2, expected[i].data2) << i;
    }
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.playing);
    // The position stops at the take's exact length, not at the rounded sample 1637 or the end of
    // the block.
    EXPECT_EQ(take.positionBeats, length);
}

TEST_F(TakeTest, FourBeatsAt120EndAfterTwoSeconds)
{
    Host host;
    restoreTake(*host.processor, {{60, 0.5, 0.0, 1.0}}, 4.0);
    std::vector<SentEvent> restoreBlock;
    host.block(0, nullptr, restoreBlock);
    host.processor->setPlaying(true);
    // Four beats of 24000 samples end at 96000, so this run stops short of the end and playback
    // must still be on.
    const auto events = host.silence(96000 - 512);
    EXPECT_TRUE(host.processor->snapshot().playing);
    const auto tail = host.silence(1024);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_TRUE(tail[0].isAllNotesOff());
    // The accepted range is the 512-sample span that starts at 187 * 512 = 95744 and contains
    // sample 96000.
    EXPECT_GE(tail[0].position, 95744);
    EXPECT_LE(tail[0].position, 96255);
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.playing);
    EXPECT_EQ(take.positionBeats, 4.0);
    EXPECT_EQ(events.size(), 3u); // play's All Notes Off, note-on, note-off
}

TEST_F(TakeTest, TakePlaysAtItsOwnTempoWhateverTheHostSaysNow)
{
    Host host;
    FakePlayHead playHead;
    playHead.bpm = 90.0;
    host.processor->setPlayHead(&playHead);
    host.processor->startRecording();
    host.silence(512);
    host.sing(9600, 220.0);
    host.processor->stopRecording();
    host.silence(4096);
    auto take = host.processor->snapshot();
    ASSERT_EQ(take.tempo, 90.0);
    ASSERT_EQ(take.notes.size(), 1u);

    // The take was recorded at 90 BPM, 32000 samples a beat. If playback followed the new 140 BPM,
    // about 20571 samples a beat, the note would come over a third too early.
    playHead.bpm = 140.0;
    host.processor->setPlaying(true);
    const long playStart = host.clock;
    const auto events = host.silence(24000);
    const auto ons = noteOns(events);
    ASSERT_EQ(ons.size(), 1u);
    const double b90 = 90.0 / (48000.0 * 60.0);
    // The note's beat need not fall on a whole sample, so the event may differ from it by up to
    // one sample.
    EXPECT_NEAR(static_cast<double>(ons[0].position - playStart), take.notes[0].startBeat / b90, 1.0);
    // playHead is declared after host and so is destroyed first; detaching it keeps the processor
    // from holding a pointer to a dead object.
    host.processor->setPlayHead(nullptr);
}

// Starting to record silences the playing take and discards its notes before the block's audio is
// counted, so the new take is already 512 samples long when the block ends.
TEST_F(TakeTest, RecordWhilePlayingStartsAnEmptyTakeInTheSameBlock)
{
    Host host;
    restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
    host.processor->setPlaying(true);
    host.silence(1024);
    ASSERT_TRUE(host.processor->snapshot().playing);

    ASSERT_TRUE(host.processor->startRecording());
    const long blockStart = host.clock;
    std::vector<SentEvent> events;
    host.block(512, nullptr, events);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events[0].isAllNotesOff());
    EXPECT_EQ(events[0].position, blockStart);
    const auto take = host.processor->snapshot();
    EXPECT_TRUE(take.recording);
    EXPECT_FALSE(take.playing);
    EXPECT_TRUE(take.notes.empty());
    EXPECT_NEAR(take.lengthBeats, 512 * b120, 1e-12);
}

TEST_F(TakeTest, PlayNeedsNotesAndNoRecording)
{
    Host host;
    host.processor->setPlaying(true);
    // Play on an empty take is dropped entirely: it does not even send the All Notes Off that a
    // successful start sends.
    EXPECT_TRUE(host.silence(512).empty());
    EXPECT_FALSE(host.processor->snapshot().playing);

    host.processor->startRecording();
    host.sing(9600, 220.0);
    host.processor->setPlaying(true);
    host.sing(512, 220.0);
    const auto take = host.processor->snapshot();
    EXPECT_TRUE(take.recording);
    EXPECT_FALSE(take.playing);
}

// The singing goes on through the block that applies the stop, so the note-off can come only from
// the command, and no new note may start in that block.
TEST_F(TakeTest, StopRecordingClosesTheTakeAndHoldsTheVoiceForThatBlock)
{
    Host host;
    host.recordOneSungNote();
    host.processor->stopRecording();
    const long blockStart = host.clock;
    const auto events = host.sing(512, 220.0);
    ASSERT_EQ(events.size(), 1u); // the engine's note-off, no All Notes Off
    EXPECT_TRUE(events[0].isNoteOff());
    EXPECT_EQ(events[0].position, blockStart);

    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.recording);
    // 9216 samples at 24000 a beat make 0.384 beat. The block that applies the stop adds nothing,
    // because recording ends at its first sample.
    EXPECT_DOUBLE_EQ(take.lengthBeats, 9216 * b120);
    ASSERT_EQ(take.notes.size(), 1u);
    EXPECT_NEAR(take.notes[0].startBeat + take.notes[0].lengthBeats, take.lengthBeats, 1e-12);
}

TEST_F(TakeTest, StopPlaybackSilencesAndKeepsThePosition)
{
    Host host;
    restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
    host.processor->setPlaying(true);
    host.silence(2048);
    host.processor->setPlaying(false);
    const auto events = host.silence(512);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isAllNotesOff());
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.playing);
    // Only the 2048 samples played before the stop count, about 0.0853 beat; the block that
    // applies the stop does not move the position.
    EXPECT_NEAR(take.positionBeats, 2048 * b120, 1e-12);
    EXPECT_EQ(take.notes.size(), 1u);
}

TEST_F(TakeTest, ClearEmptiesTheTakeButKeepsItsTempo)
{
    Host host;
    FakePlayHead playHead;
    playHead.bpm = 90.0;
    host.processor->setPlayHead(&playHead);
    host.processor->startRecording();
    host.sing(9600, 220.0);
    host.processor->clearTake();
    const auto events = host.sing(512, 220.0);
    // The voice is still singing, yet clearing ends the recording and must not let a new note
    // start in the same block.
    EXPECT_TRUE(noteOns(events).empty());
    ASSERT_FALSE(events.empty());
    const auto take = host.processor->snapshot();
    EXPECT_TRUE(take.notes.empty());
    EXPECT_EQ(take.lengthBeats, 0.0);
    EXPECT_EQ(take.positionBeats, 0.0);
    EXPECT_FALSE(take.recording);
    EXPECT_EQ(take.tempo, 90.0);
    host.processor->setPlayHead(nullptr);
}

// Commands wait in the ring until a block runs. A full ring refuses the next one by returning
// false, and a single block drains it, so the final call succeeds again.
TEST_F(TakeTest, CommandRingHoldsSixtyFourCommands)
{
    Host host;
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(host.processor->startRecording()) << i;
    EXPECT_FALSE(host.processor->startRecording());

    host.silence(512);
    EXPECT_TRUE(host.processor->snapshot().recording);
    EXPECT_TRUE(host.processor->startRecording());
}

TEST_F(TakeTest, ClearWithAFullRingResetsButKeepsTheNotes)
{
    Host host;
    host.recordOneSungNote();
    const auto before = host.processor->snapshot();
    ASSERT_TRUE(before.recording);
    ASSERT_EQ(before.notes.size(), 1u);

    for (int i = 0; i < 64; ++i)
        host.processor->setPlaying(true);
    host.processor->clearTake(); // no room left: this becomes a reset request
    const long blockStart = host.clock;
    const auto events = host.sing(512, 220.0);

    // The reset runs before the queued commands: it ends the recording and keeps the note, so the
    // play commands, which a recording would drop, find a stopped take to play.
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.recording);
    EXPECT_TRUE(take.playing);
    ASSERT_EQ(take.notes.size(), 1u);
    EXPECT_EQ(take.notes[0].startBeat, before.notes[0].startBeat);
    EXPECT_DOUBLE_EQ(take.notes[0].startBeat + take.notes[0].lengthBeats, before.positionBeats);
    EXPECT_EQ(take.lengthBeats, before.positionBeats);
    // Each play starts from beat 0, and all of them run before the block advances, so 64 plays
    // leave the position just one block in.
    EXPECT_NEAR(take.positionBeats, 512 * b120, 1e-12);

    // The reset's All Notes Off and one for each of the 64 plays (a play on a playing take starts
    // it again), then the voice's note-off; the take's note starts later than this block.
    ASSERT_EQ(events.size(), 66u);
    for (size_t i = 0; i < 65; ++i)
        EXPECT_TRUE(events[i].isAllNotesOff()) << i;
    EXPECT_TRUE(events[65].isNoteOff());
    EXPECT_EQ(events[65].data1, 57);
    for (const auto& e : events)
        EXPECT_EQ(e.position, blockStart);
}

// Each case starts from a stopped take with one note. A command that takes effect sends one All
// Notes Off and a dropped one sends nothing, so the count shows which commands ran.
TEST_F(TakeTest, CommandsInOneBlockRunInQueueOrder)
{
    enum Command
    {
        record,
        clear,
        play
    };
    struct Case
    {
        const char* what;
        std::vector<Command> commands;
        bool recording;
        // For "clear, play" the count is 1, since only the clear acts; for "play, clear" it is 2,
        // since the note is still there when play runs.
        int allNotesOff;
    };
    // Every pair also appears reversed; each order leaves its own state or output.
    const Case cases[] = {
        {"clear, record", {clear, record}, true, 2},
        {"record, clear", {record, clear}, false, 2},
        {"clear, play: the take is empty by the time play runs", {clear, play}, false, 1},
        {"play, clear", {play, clear}, false, 2},
        {"record, play: play is dropped while recording", {record, play}, true, 1},
        {"play, record", {play, record}, true, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Host host;
        restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
        // Applies the restore first, so that the commands meet a take with a note in it and not an
        // empty one.
        host.silence(512);
        for (const auto command : c.commands)
        {
            if (command == record)
                ASSERT_TRUE(host.processor->startRecording());
            else if (command == clear)
                host.processor->clearTake();
            else
                host.processor->setPlaying(true);
        }
        const long blockStart = host.clock;
        const auto events = host.silence(512);

        const auto take = host.processor->snapshot();
        EXPECT_EQ(take.recording, c.recording);
        EXPECT_FALSE(take.playing);
        EXPECT_TRUE(take.notes.empty());
        // The exact count also rules out note-ons. In "play, clear" the take has a note at beat 0,
        // but the clear runs before playback sends anything.
        ASSERT_EQ(events.size(), static_cast<size_t>(c.allNotesOff));
        for (const auto& e : events)
        {
            EXPECT_TRUE(e.isAllNotesOff());
            EXPECT_EQ(e.position, blockStart);
        }
    }
}

// Checks commands that must leave the notes of a busy take alone, whether they are dropped,
// restart the playback or do not apply to it.
TEST_F(TakeTest, CommandsOnARunningTakeKeepIt)
{
    struct Case
    {
        const char* what;
        bool recordFirst; // else play a restored take
        std::function<void(WarbloProcessor&)> command;
        bool recording, playing;
        // Tells whether the position is expected to restart at 0 or carry on from where it was
        // before the command.
        bool fromBeatZero;
        std::vector<SentEvent> expected; // positions relative to the block start
    };
    const Case cases[] = {
        {"record while recording is dropped",
         true,
         [](WarbloProcessor& p) { ASSERT_TRUE(p.startRecording()); },
         true,
         false,
         false,
         {}},
        {"play while playing starts again from beat 0",
         false,
         [](WarbloProcessor& p) { p.setPlaying(true); },
         false,
         true,
         true,
         {{0, 0xB0, 123, 0}, {0, 0x90, 60, 64}}},
        {"stopping the recording leaves playback alone",
         false,
         [](WarbloProcessor& p) { p.stopRecording(); },
         false,
         true,
         false,
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Host host;
        if (c.recordFirst)
        {
            host.recordOneSungNote();
        }
        else
        {
            restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
            host.processor->setPlaying(true);
            host.silence(2048);
        }
        const auto before = host.processor->snapshot();
        ASSERT_EQ(before.notes.size(), 1u);
        ASSERT_TRUE(before.recording || before.playing);

        // An ASSERT inside a command's lambda returns only from that lambda, so the checks below
        // still run if it fails.
        c.command(*host.processor);
        const long blockStart = host.clock;
        // Keep singing into a recording, so that only the command could end the note.
        const auto events = c.recordFirst ? host.sing(512, 220.0) : host.silence(512);

        const auto take = host.processor->snapshot();
        EXPECT_EQ(take.recording, c.recording);
        EXPECT_EQ(take.playing, c.playing);
        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.notes[0].startBeat, before.notes[0].startBeat);
        // The block that applies the command advances the take as well, so 512 samples are added
        // in either case. The restarted take therefore ends at 512 / 24000 beat, not at 0.
        EXPECT_NEAR(take.positionBeats, (c.fromBeatZero ? 0.0 : before.positionBeats) + 512 * b120, 1e-12);
        ASSERT_EQ(events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ(events[i].position - blockStart, c.expected[i].position) << i;
            EXPECT_EQ(events[i].status, c.expected[i].status) << i;
            EXPECT_EQ(events[i].data1, c.expected[i].data1) << i;
            // The restarted note's velocity 0.5 gives 63.5 on the MIDI scale and is sent as 64.
            EXPECT_EQ(events[i].data2, c.expected[i].data2) << i;
        }
    }
}
