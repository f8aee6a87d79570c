// Refined takes through the processor: the finished take re-read when recording stops, its notes in
// place of the live ones, and what cancels a refinement under way.
#include "ProcessorTestSupport.h"

using namespace warblo_test;

namespace
{
using RefineTest = ProcessorTest;

constexpr int rate = 48000;
constexpr int refineTimeoutMs = 60000;

// "la la": one pitch sung twice, the second re-attacked after a 40 ms dip that the live tracker,
// which waits out its release time, bridges.
void singRepeatedNote(Host& host)
{
    host.sing(rate * 4 / 10, 220.0);
    host.sing(rate * 4 / 100, 220.0, 0.002);
    host.sing(rate * 4 / 10, 220.0);
    host.silence(rate / 2);
}
} // namespace

TEST_F(RefineTest, RefinedNotesReplaceTheLiveOnesWhenRecordingStops)
{
    Host host;
    host.setParameter("refine", 1.0f);
    ASSERT_TRUE(host.processor->startRecording());
    singRepeatedNote(host);
    host.processor->stopRecording();
    host.silence(512);
    const auto live = host.processor->snapshot();
    ASSERT_EQ(live.notes.size(), 1u); // the live tracker merged the repeat

    ASSERT_TRUE(host.processor->waitForRefinement(refineTimeoutMs));
    const auto shown = host.processor->snapshot();
    EXPECT_FALSE(shown.refining);
    ASSERT_EQ(shown.notes.size(), 2u);
    const double beatsPerSecond = 120.0 / 60.0;
    const double starts[] = {0.0, 0.44};
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(shown.notes[i].pitch, 57);
        EXPECT_NEAR(shown.notes[i].startBeat / beatsPerSecond, starts[i], 0.03) << i;
    }
    EXPECT_GE(shown.lengthBeats, live.lengthBeats);

    // The next block puts the refined take in place: playback, export and the state use it.
    host.silence(512);
    const auto applied = host.processor->snapshot();
    ASSERT_EQ(applied.notes.size(), 2u);
    EXPECT_EQ(applied.notes[1].startBeat, shown.notes[1].startBeat);
    const auto restored = std::make_unique<WarbloProcessor>();
    juce::MemoryBlock blob;
    host.processor->getStateInformation(blob);
    restore(*restored, blob);
    EXPECT_EQ(restored->snapshot().notes.size(), 2u);
}

TEST_F(RefineTest, WithRefineOffTheTakeIsTheLiveOne)
{
    Host host;
    ASSERT_TRUE(host.processor->startRecording());
    singRepeatedNote(host);
    host.processor->stopRecording();
    host.silence(512);
    EXPECT_TRUE(host.processor->waitForRefinement(0));
    host.silence(512);
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.refining);
    EXPECT_EQ(take.notes.size(), 1u);
}

// Whichever comes first, the refinement or the command, the take ends up as the command left it.
TEST_F(RefineTest, RecordClearOrRestoreDuringRefinementCancelsIt)
{
    const std::vector<TakeNote> other{{72, 0.5f, 1.0, 0.5}};
    const std::pair<const char*, std::function<void(Host&)>> commands[] = {
        {"record", [](Host& h) { h.processor->startRecording(); }},
        {"clear", [](Host& h) { h.processor->clearTake(); }},
        {"restore", [&other](Host& h) { restoreTake(*h.processor, other, 2.0); }},
    };
    for (const auto& [name, command] : commands)
    {
        SCOPED_TRACE(name);
        Host host;
        host.setParameter("refine", 1.0f);
        ASSERT_TRUE(host.processor->startRecording());
        singRepeatedNote(host);
        host.processor->stopRecording();
        host.silence(512);
        command(host);
        host.silence(512);
        ASSERT_TRUE(host.processor->waitForRefinement(refineTimeoutMs));
        host.silence(512);

        const auto take = host.processor->snapshot();
        EXPECT_FALSE(take.refining);
        if (std::string(name) == "restore")
        {
            ASSERT_EQ(take.notes.size(), 1u);
            EXPECT_EQ(take.notes[0].pitch, 72);
        }
        else
        {
            EXPECT_TRUE(take.notes.empty());
            EXPECT_EQ(take.recording, std::string(name) == "record");
        }
    }
}
