/*
 * Restores known takes into a processor, exports them as MIDI files and reads those back with JUCE
 * to compare ticks, velocities, tempo and the end of the track. The usual path is restoreTake(),
 * exportMidi(), then parse(), whose track the test walks. Where a test needs a length or tempo
 * that a restore would not leave in place, it first prepares the processor so that the restore is
 * applied, and then sets the value through the test access. The later tests cover refused and
 * failed writes, and the life of the folders that hold files for dragging.
 */
#include "MidiFileWriter.h"
#include "ProcessorTestSupport.h"

using namespace warblo_test;
using Access = WarbloProcessorTestAccess;

namespace
{
class MidiFileTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        // Only picks an unused name; the folder itself has to be created next. If that fails, the
        // fatal assertion keeps the test body from running.
        folder = juce::File::createTempFile("warblo-midi-test");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

// The track pointer points into the file beside it, so a Parsed must outlive every use of its
// track. A copy's pointer would still refer to the original, which is why parse() fills one in
// place.
struct Parsed
{
    juce::MidiFile file;
    const juce::MidiMessageSequence* track = nullptr;
};

bool parse(const juce::File& f, Parsed& parsed)
{
    juce::FileInputStream in(f);
    // Starts at -1 so that only a header actually read as format 0, a single-track file, passes.
    int format = -1;
    if (!in.openedOk() || !parsed.file.readFrom(in, true, &format) || format != 0)
        return false;
    if (parsed.file.getNumTracks() != 1)
        return false;
    parsed.track = parsed.file.getTrack(0);
    return true;
}

// Returns the first tempo event in microseconds per beat, or -1 if there is none. The three data
// bytes come highest first: 7, 161, 32 give 458752 + 41216 + 32 = 500000, which is 120 BPM.
int tempoOf(const Parsed& parsed)
{
    for (const auto* e : *parsed.track)
        if (e->message.isTempoMetaEvent())
        {
            const auto* data = e->message.getMetaEventData();
            return (data[0] << 16) | (data[1] << 8) | data[2];
        }
    return -1;
}
} // namespace

TEST_F(MidiFileTest, TakeIsWrittenAsOneTrackAt960TicksPerBeat)
{
    auto processor = std::make_unique<WarbloProcessor>();
    // The notes are deliberately out of time order, and the last one starts just after beat 0, so
    // the export has to sort and round them.
    restoreTake(*processor,
                {{64, 0.8, 0.5, 0.25}, {60, 1.0, 1.0, 1.0}, {62, 0.5, 2.0, 1.0}, {59, 0.5, 0.0001, 0.1}},
                4.0);
    const auto target = folder.getChildFile("take.mid");
    ASSERT_TRUE(processor->exportMidi(target));

    Parsed parsed;
    ASSERT_TRUE(parse(target, parsed));
    EXPECT_EQ(parsed.file.getTimeFormat(), 960);
    const auto& track = *parsed.track;

    ASSERT_GE(track.getNumEvents(), 2);
    EXPECT_TRUE(track.getEventPointer(0)->message.isTextMetaEvent());
    // Type 3 is the track name in a standard MIDI file.
    EXPECT_EQ(track.getEventPointer(0)->message.getMetaEventType(), 3);
    EXPECT_EQ(track.getEventPointer(0)->message.getTextFromTextMetaEvent(),
              "Warblo - Corvalt Co: Project Quenmoor");
    EXPECT_TRUE(track.getEventPointer(1)->message.isTempoMetaEvent());
    EXPECT_EQ(track.getEventPointer(1)->message.getTimeStamp(), 0.0);
    EXPECT_EQ(tempoOf(parsed), 500000);

    // Ticks are beats times 960, rounded: the note at 0.0001 starts at 0.096, so tick 0, and ends
    // at 96.096, so tick 96. Velocities are scaled by 127: 0.8 gives 101.6, so 102, and 0.5 gives
    // 63.5, so 64.
    struct Expected
    {
        double tick;
        bool on;
        int note, velocity;
    };
    // Time order; at tick 1920 a note-off comes before the note-on added after it.
    const Expected expected[] = {{0, true, 59, 64},    {96, false, 59, 0},   {480, true, 64, 102},
                                 {720, false, 64, 0},  {960, true, 60, 127}, {1920, false, 60, 0},
                                 {1920, true, 62, 64}, {2880, false, 62, 0}};
    std::vector<const juce::MidiMessage*> notes;
    for (const auto* e : track)
        if (e->message.isNoteOnOrOff())
            notes.push_back(&e->message);
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i]->getTimeStamp(), expected[i].tick);
        EXPECT_EQ(notes[i]->isNoteOn(), expected[i].on);
        EXPECT_EQ(notes[i]->getNoteNumber(), expected[i].note);
        EXPECT_EQ(notes[i]->getChannel(), 1);
        // The zeros listed for note-offs are placeholders; their velocity is not compared.
        if (expected[i].on)
        {
            EXPECT_EQ(notes[i]->getVelocity(), expected[i].velocity);
        }
    }
}

// The expected end is the later of take length and last note-off, in ticks, plus one: 4 beats give
// 3840 + 1, and a take of length 0 with a note ending at beat 1 gives 960 + 1.
TEST_F(MidiFileTest, TrackEndsOneTickAfterTheTakeOrItsLatestNoteOff)
{
    struct Case
    {
        const char* what;
        double takeLength, lastNoteEnd, endTick;
    };
    const Case cases[] = {
        {"take outlasts its last note", 4.0, 3.0, 3841.0},
        {"take ends with its last note", 1.0, 1.0, 961.0},
        {"last note outlasts a shorter take", 0.5, 1.0, 961.0},
        {"last note outlasts a take of length 0", 0.0, 1.0, 961.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto processor = std::make_unique<WarbloProcessor>();
        // The note added last ends early: the latest note-off counts, not the last note.
        restoreTake(*processor, {{60, 0.5, c.lastNoteEnd - 0.5, 0.5}, {59, 0.5, 0.0001, 0.1}}, c.takeLength);
        processor->prepareToPlay(48000.0, 512); // applies the restore
        // A restore raises the take to its last note's end; a shorter take needs setting afterwards.
        Access::setTakeLength(*processor, c.takeLength);
        // Makes sure the shortened length really took hold; otherwise the last two cases would
        // test the raised length instead.
        ASSERT_EQ(processor->snapshot().lengthBeats, c.takeLength);

        const auto target = folder.getChildFile("end.mid");
        ASSERT_TRUE(processor->exportMidi(target));
        Parsed parsed;
        ASSERT_TRUE(parse(target, parsed));
        const auto& track = *parsed.track;
        const auto& last = track.getEventPointer(track.getNumEvents() - 1)->message;
        EXPECT_TRUE(last.isEndOfTrackMetaEvent());
        EXPECT_EQ(last.getTimeStamp(), c.endTick);
    }
}

TEST_F(MidiFileTest, TempoMetaEventFollowsTheTakeTempo)
{
    // Microseconds per beat are 60,000,000 divided by the tempo, rounded: 90 gives 666,666.67, so
    // 666667. Tempos are limited to 20 to 400 first, so 19.5 is written like 20 and 450 like 400.
    const std::pair<double, int> cases[] = {{120.0, 500000}, {400.0, 150000}, {90.0, 666667},
                                            {19.5, 3000000}, {450.0, 150000}, {20.0, 3000000}};
    for (const auto& [tempo, expected] : cases)
    {
        SCOPED_TRACE(tempo);
        auto processor = std::make_unique<WarbloProcessor>();
        restoreTake(*processor, {{60, 0.5, 0.0, 1.0}}, 1.0);
        processor->prepareToPlay(48000.0, 512);
        // Set only after the restore has been applied, as a restore still pending could replace
        // it.
        Access::setTakeTempo(*processor, tempo);
        const auto target = folder.getChildFile("tempo.mid");
        ASSERT_TRUE(processor->exportMidi(target));
        Parsed parsed;
        ASSERT_TRUE(parse(target, parsed));
        EXPECT_EQ(tempoOf(parsed), expected);
    }
}

// The first note would last until beat 2, but the same pitch starts again at beat 1. It must
// therefore end at tick 960, and its note-off must come before the new note-on there, or it would
// cut off the second note.
TEST_F(MidiFileTest, RestruckPitchGetsANoteOffAtTheNewNoteOn)
{
    auto processor = std::make_unique<WarbloProcessor>();
    restoreTake(*processor, {{60, 0.5, 0.0, 2.0}, {60, 0.5, 1.0, 0.5}}, 2.0);
    const auto target = folder.getChildFile("restruck.mid");
    ASSERT_TRUE(processor->exportMidi(target));
    Parsed parsed;
    ASSERT_TRUE(parse(target, parsed));
    std::vector<std::pair<double, bool>> notes;
    for (const auto* e : *parsed.track)
        if (e->message.isNoteOnOrOff())
            notes.emplace_back(e->message.getTimeStamp(), e->message.isNoteOn());
    // Restore already ends the first note where the second of its pitch starts.
    const std::vector<std::pair<double, bool>> expected = {
        {0.0, true}, {960.0, false}, {960.0, true}, {1440.0, false}};
    EXPECT_EQ(notes, expected);
}

// 0.001 x 127 rounds to 0, and a note-on with velocity 0 means a note-off in MIDI. The export has
// to raise it to 1 for the note to survive.
TEST_F(MidiFileTest, NoteWithATinyVelocityIsNotLost)
{
    auto processor = std::make_unique<WarbloProcessor>();
    restoreTake(*processor, {{60, 0.001, 0.0, 1.0}}, 1.0);
    const auto target = folder.getChildFile("quiet.mid");
    ASSERT_TRUE(processor->exportMidi(target));
    Parsed parsed;
    ASSERT_TRUE(parse(target, parsed));
    // JUCE does not count a velocity of 0 as a note-on, so a lost note shows up here as a count of
    // 0.
    int ons = 0;
    for (const auto* e : *parsed.track)
        if (e->message.isNoteOn())
        {
            ++ons;
            EXPECT_EQ(e->message.getVelocity(), 1);
        }
    EXPECT_EQ(ons, 1);
}

TEST_F(MidiFileTest, NothingIsWrittenWhileRecordingOrForAnEmptyTake)
{
    const auto target = folder.getChildFile("keep.mid");
    // Known content in the target shows that a refused export leaves an existing file alone.
    ASSERT_TRUE(target.replaceWithText("previous"));

    Host empty;
    EXPECT_FALSE(empty.processor->exportMidi(target));
    EXPECT_TRUE(empty.processor->dragMidiFile() == juce::File());

    Host recording;
    recording.processor->startRecording();
    recording.sing(9600, 220.0);
    // The take holds a note by now, so the refusal below is due to the recording and not to an
    // empty take.
    ASSERT_EQ(recording.processor->snapshot().notes.size(), 1u);
    EXPECT_FALSE(recording.processor->exportMidi(target));
    EXPECT_EQ(target.loadFileAsString(), "previous");

    // Once stopped, the same take is written and replaces the file.
    recording.processor->stopRecording();
    // The stop is a queued command; a block has to run before the processor acts on it and the
    // export is allowed.
    recording.silence(512);
    EXPECT_TRUE(recording.processor->exportMidi(target));
    EXPECT_NE(target.loadFileAsString(), "previous");
    Parsed parsed;
    EXPECT_TRUE(parse(target, parsed));
}

TEST_F(MidiFileTest, FailedWritesReportFalse)
{
    auto processor = std::make_unique<WarbloProcessor>();
    restoreTake(*processor, {{60, 0.5, 0.0, 1.0}}, 1.0);
    // The parent folder does not exist and the export is not expected to create it.
    const auto target = folder.getChildFile("missing").getChildFile("x.mid");
    EXPECT_FALSE(processor->exportMidi(target));
    EXPECT_FALSE(target.exists());
    // The same take can still be written elsewhere, so the failure above came from the target and
    // not from the take.
    EXPECT_TRUE(processor->dragMidiFile().existsAsFile());
}

TEST_F(MidiFileTest, DragFileIsPerInstanceAndRewritten)
{
    auto first = std::make_unique<WarbloProcessor>();
    auto second = std::make_unique<WarbloProcessor>();
    restoreTake(*first, {{60, 0.5, 0.0, 1.0}}, 1.0);
    restoreTake(*second, {{62, 0.5, 0.0, 1.0}}, 1.0);

    // The file carries a name a musician can read; the instance's id names its folder.
    const auto a = first->dragMidiFile();
    ASSERT_TRUE(a.existsAsFile());
    EXPECT_EQ(a.getFileName(), "Warblo take.mid");
    // The layout, from the inside out, is the file, a folder named by 32 lowercase hex digits, two
    // fixed folders and the system's temporary directory.
    const auto id = a.getParentDirectory().getFileName();
    EXPECT_EQ(id.length(), 32);
    EXPECT_TRUE(id.containsOnly("0123456789abcdef"));
    const auto exports = a.getParentDirectory().getParentDirectory();
    EXPECT_EQ(exports.getFileName(), "Warblo exports");
    EXPECT_EQ(exports.getParentDirectory().getFileName(), "Corvalt Co");
    EXPECT_EQ(exports.getParentDirectory().getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::tempDirectory));

    restoreTake(*first, {{64, 0.5, 0.0, 1.0}}, 1.0);
    const auto again = first->dragMidiFile();
    // The path stays the same for the life of the instance while the content follows the current
    // take: pitch 64 now instead of 60.
    EXPECT_EQ(again, a);
    Parsed parsed;
    ASSERT_TRUE(parse(again, parsed));
    bool has64 = false;
    for (const auto* e : *parsed.track)
        has64 = has64 || (e->message.isNoteOn() && e->message.getNoteNumber() == 64);
    EXPECT_TRUE(has64);

    const auto b = second->dragMidiFile();
    ASSERT_TRUE(b.existsAsFile());
    EXPECT_EQ(b.getFileName(), "Warblo take.mid");
    EXPECT_NE(a.getParentDirectory(), b.getParentDirectory());
    EXPECT_EQ(b.getParentDirectory().getParentDirectory(), exports);
    a.getParentDirectory().deleteRecursively();
    b.getParentDirectory().deleteRecursively();
}

TEST_F(MidiFileTest, DragFoldersGoWithTheirInstanceAndForgottenOnesAreSwept)
{
    // Hides the fixture's member of the same name, whose own folder is still removed by
    // TearDown(). It is declared outside the block so that the path can be checked after the
    // processor is gone.
    juce::File folder;
    {
        auto processor = std::make_unique<WarbloProcessor>();
        restoreTake(*processor, {{60, 0.5f, 0.0, 1.0}}, 1.0);
        const auto file = processor->dragMidiFile();
        ASSERT_TRUE(file.existsAsFile());
        folder = file.getParentDirectory();
    }
    EXPECT_FALSE(folder.exists());

    // Folders nobody wrote to for more than a day belong to instances that never closed.
    const auto now = juce::Time::getCurrentTime();
    const auto forgotten = warblo::dragFolderFor("forgotten-by-a-crash");
    const auto recent = warblo::dragFolderFor("another-instance-running");
    ASSERT_TRUE(forgotten.createDirectory().wasOk());
    ASSERT_TRUE(recent.createDirectory().wasOk());
    ASSERT_TRUE(forgotten.getChildFile("Warblo take.mid").replaceWithText("x"));
    // Set after the file is written, since adding a file to a folder renews the folder's
    // modification time. Two days is past the one-day limit, one hour is well within it.
    ASSERT_TRUE(forgotten.setLastModificationTime(now - juce::RelativeTime::days(2.0)));
    ASSERT_TRUE(recent.setLastModificationTime(now - juce::RelativeTime::hours(1.0)));
    warblo::removeStaleDragFolders(now);
    EXPECT_FALSE(forgotten.exists());
    EXPECT_TRUE(recent.exists());
    // The sweep rightly keeps this folder and no instance owns it, so the test has to remove it.
    recent.deleteRecursively();
}
