// Undo for takes: whatever replaces a take keeps the one it replaced, and undoTake() brings it back
// through the restore path, so that snapshot(), playback and the saved state all have it again.
#include "ProcessorTestSupport.h"

#include <string>

using namespace warblo_test;

namespace
{
using UndoTest = ProcessorTest;

constexpr int rate = 48000;
const std::vector<TakeNote> keptNotes{{64, 0.5, 0.0, 1.0}, {67, 0.6, 1.0, 0.5}};

void expectKeptNotes(const TakeSnapshot& take)
{
    ASSERT_EQ(take.notes.size(), keptNotes.size());
    for (size_t i = 0; i < keptNotes.size(); ++i)
    {
        EXPECT_EQ(take.notes[i].pitch, keptNotes[i].pitch) << i;
        EXPECT_EQ(take.notes[i].startBeat, keptNotes[i].startBeat) << i;
        EXPECT_EQ(take.notes[i].lengthBeats, keptNotes[i].lengthBeats) << i;
    }
    EXPECT_EQ(take.lengthBeats, 2.0);
    EXPECT_FALSE(take.recording);
    EXPECT_EQ(take.countInBeats, 0);
}

// The take a fresh processor restores from the state `source` saves now.
TakeSnapshot savedTake(WarbloProcessor& source)
{
    juce::MemoryBlock blob;
    source.getStateInformation(blob);
    auto restored = std::make_unique<WarbloProcessor>();
    restore(*restored, blob);
    return restored->snapshot();
}

struct Replacement
{
    const char* name;
    warblo::TakeChange change;
    std::function<void(Host&)> replace; // leaves the kept take replaced
};

const Replacement replacements[] = {
    {"record", warblo::TakeChange::recorded,
     [](Host& h)
     {
         ASSERT_TRUE(h.processor->startRecording());
         h.sing(rate / 2, 330.0);
         h.processor->stopRecording();
         h.silence(512);
     }},
    // The accidental Space: undone while the new take still records.
    {"record, still recording", warblo::TakeChange::recorded,
     [](Host& h)
     {
         ASSERT_TRUE(h.processor->startRecording());
         h.sing(rate / 2, 330.0);
     }},
    // Undone during the count-in, which then never starts a take.
    {"record with a count-in", warblo::TakeChange::recorded,
     [](Host& h)
     {
         h.setParameter("countIn", 1.0f);
         ASSERT_TRUE(h.processor->startRecording());
         h.silence(rate / 2);
     }},
    {"new take", warblo::TakeChange::cleared,
     [](Host& h)
     {
         h.processor->clearTake();
         h.silence(512);
     }},
    {"restore", warblo::TakeChange::restored,
     [](Host& h)
     {
         restoreTake(*h.processor, {{72, 0.5, 0.5, 0.25}}, 1.0);
         h.silence(512);
     }},
    {"replaceTake", warblo::TakeChange::imported,
     [](Host& h)
     {
         warblo::RestoredTake other;
         other.notes = {{50, 0.5f, 0.0, 3.0}};
         other.lengthBeats = 3.0;
         h.processor->replaceTake(other, warblo::TakeChange::imported);
         h.silence(512);
     }},
};
} // namespace

TEST_F(UndoTest, EachReplacementKeepsTheTakeAndUndoBringsItBack)
{
    for (const auto& replacement : replacements)
    {
        SCOPED_TRACE(replacement.name);
        Host host;
        restoreTake(*host.processor, keptNotes, 2.0);
        host.silence(512);
        EXPECT_FALSE(host.processor->canUndoTake()); // the empty take it replaced was not worth keeping
        const auto markBefore = host.processor->takeHistoryMark();

        replacement.replace(host);
        const auto mark = host.processor->takeHistoryMark();
        EXPECT_EQ(mark.kept, markBefore.kept + 1);
        EXPECT_EQ(mark.change, replacement.change);
        ASSERT_TRUE(host.processor->canUndoTake());

        ASSERT_TRUE(host.processor->undoTake());
        // Before the audio thread has applied it, readers and the host's state already have it.
        expectKeptNotes(host.processor->snapshot());
        expectKeptNotes(savedTake(*host.processor));

        host.silence(rate); // long enough for a count-in to have ended
        expectKeptNotes(host.processor->snapshot());
        expectKeptNotes(savedTake(*host.processor));
        EXPECT_FALSE(host.processor->canUndoTake());
        EXPECT_FALSE(host.processor->undoTake());

        // Playback plays the take brought back.
        host.processor->setPlaying(true);
        const auto played = noteOns(host.silence(rate * 2));
        ASSERT_EQ(played.size(), 2u);
        EXPECT_EQ(played[0].data1, 64);
        EXPECT_EQ(played[1].data1, 67);
    }
}

// A refinement keeps the live reading; a second undo goes back past the Record to the take before.
TEST_F(UndoTest, UndoAfterARefinementBringsBackTheLiveNotesThenTheTakeBefore)
{
    Host host;
    host.setParameter("refine", 1.0f);
    restoreTake(*host.processor, keptNotes, 2.0);
    host.silence(512);

    // "la la": the live tracker bridges the dip and hears one note, the refinement two.
    ASSERT_TRUE(host.processor->startRecording());
    host.sing(rate * 4 / 10, 220.0);
    host.sing(rate * 4 / 100, 220.0, 0.002);
    host.sing(rate * 4 / 10, 220.0);
    host.silence(rate / 2);
    host.processor->stopRecording();
    host.silence(512);
    ASSERT_TRUE(host.processor->waitForRefinement(60000));
    host.silence(512);
    ASSERT_EQ(host.processor->snapshot().notes.size(), 2u);
    EXPECT_EQ(host.processor->takeHistoryMark().change, warblo::TakeChange::refined);

    ASSERT_TRUE(host.processor->undoTake());
    host.silence(512);
    const auto live = host.processor->snapshot();
    ASSERT_EQ(live.notes.size(), 1u);
    EXPECT_EQ(live.notes[0].pitch, 57);
    EXPECT_FALSE(live.refining);
    EXPECT_EQ(savedTake(*host.processor).notes.size(), 1u);

    ASSERT_TRUE(host.processor->undoTake());
    host.silence(512);
    expectKeptNotes(host.processor->snapshot());
}

// Only so many takes are kept; the oldest go first.
TEST_F(UndoTest, TheHistoryKeepsTheLatestTakes)
{
    Host host;
    const int extra = 3;
    for (int i = 0; i < static_cast<int>(warblo::TakeHistory::capacity) + extra + 1; ++i)
    {
        restoreTake(*host.processor, {{40 + i, 0.5, 0.0, 1.0}}, 1.0);
        host.silence(512);
    }
    for (int i = static_cast<int>(warblo::TakeHistory::capacity) + extra - 1; i >= extra; --i)
    {
        ASSERT_TRUE(host.processor->undoTake());
        host.silence(512);
        const auto take = host.processor->snapshot();
        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.notes[0].pitch, 40 + i);
    }
    EXPECT_FALSE(host.processor->undoTake());
}
