// A recording dropped on the window: the message line counts the reading up and then says what came of
// it, with Undo bringing the take before back; a file that cannot be read says why and leaves the take.
#include "EditorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace editortest;

namespace
{
class ImportControlTest : public ::testing::Test
{
protected:
    // The random part of the name keeps test runs at the same time out of each other's files. The
    // folder itself is created in `SetUp`.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("warblo-import-test-" + juce::Uuid().toString());
    // Must be declared before `editor`, which is built on its processor: members are destroyed in
    // reverse order, so the editor goes first.
    Rig rig;
    WarbloEditor editor{rig.processor};

    // Starts each test with a take of two notes, the second at pitch 64. This is the take that
    // undo has to bring back and that a failed reading must leave.
    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory().wasOk());
        rig.restoreTake({{60, 0.5, 0.25, 0.8}, {64, 1.0, 1.0}}, 4.0);
        rig.block();
        editor.refreshNow();
    }
    // GoogleTest calls this even when an assertion in `SetUp` or in the test has failed, so the
    // folder is removed then too.
    void TearDown() override { folder.deleteRecursively(); }

    // Three held notes, A3, C4 and E4, half a second each with rests between.
    juce::File threeNotes()
    {
        constexpr double rate = 44100.0;
        // The last note starts at 0.2 + 0.75 x 2 = 1.7 s and ends at 2.2 s, so 2.4 s holds all
        // three and leaves 0.2 s of silence.
        juce::AudioBuffer<float> audio(1, static_cast<int>(2.4 * rate));
        audio.clear();
        const double pitches[] = {57.0, 60.0, 64.0};
        for (int n = 0; n < 3; ++n)
        {
            // Equal temperament with note 69 at 440 Hz: 57 lies twelve semitones lower, which
            // gives 220 Hz.
            const double frequency = 440.0 * std::pow(2.0, (pitches[n] - 69.0) / 12.0);
            // Starts at 0.2, 0.95 and 1.7 s, which leaves a rest of 0.25 s between the notes.
            const int start = static_cast<int>((0.2 + 0.75 * n) * rate);
            for (int i = 0; i < static_cast<int>(0.5 * rate); ++i)
                audio.setSample(0, start + i,
                                0.3f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                   frequency * i / rate)));
        }
        const auto file = folder.getChildFile("three notes.wav");
        // The writer owns the stream once created. Its destruction on return completes the WAV
        // header and closes the file, so the caller can read it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(new juce::FileOutputStream(file), rate, 1, 16, {}, 0));
        EXPECT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        return file;
    }

    // Ticks the window, running blocks, until the reading has ended (or a generous time has passed).
    void waitForTheReading()
    {
        // Up to 6000 rounds of at least 10 ms, so a minute or more. The loop ends on any phase
        // other than `reading`, failure included. Running out of time is not reported here but
        // shows in the caller's checks.
        for (int i = 0;
             i < 6000 && rig.processor.importStatus().phase == warblo::RecordingImport::Phase::reading; ++i)
        {
            rig.block();
            editor.refreshNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        rig.blocks(2);
        editor.refreshNow();
    }

    juce::String messageLine() const { return editor.getReadout().messageLine; }
};

TEST_F(ImportControlTest, ADroppedRecordingBecomesTheTakeAndUndoBringsTheOneBefore)
{
    const auto file = threeNotes();
    ASSERT_TRUE(editor.isInterestedInFileDrag({file.getFullPathName()}));
    // This file is never written, so its refusal cannot depend on its contents.
    EXPECT_FALSE(editor.isInterestedInFileDrag({folder.getChildFile("notes.txt").getFullPathName()}));

    editor.filesDropped({file.getFullPathName()}, 10, 10);
    // Checked before any block or refresh has run, so the drop itself must put up the message.
    EXPECT_TRUE(messageLine().startsWith("Reading recording")) << messageLine();
    waitForTheReading();

    EXPECT_EQ(messageLine(), "three notes.wav read: 3 notes.");
    EXPECT_EQ(editor.getReadout().summary.upToFirstOccurrenceOf(" ", false, false), "3");
    ASSERT_EQ(rig.processor.snapshot().notes.size(), 3u);

    // The block and the refresh come before the snapshot, so the checks see the state after both.
    // The second note tells the takes apart: it is 64 in the old one and 60 in the recording.
    ASSERT_TRUE(rig.processor.undoTake());
    rig.block();
    editor.refreshNow();
    const auto before = rig.processor.snapshot();
    ASSERT_EQ(before.notes.size(), 2u);
    EXPECT_EQ(before.notes[1].pitch, 64);
}

TEST_F(ImportControlTest, AFileThatCannotBeReadSaysWhyAndLeavesTheTake)
{
    const auto file = folder.getChildFile("broken.wav");
    // Plain text under a `.wav` name, so the extension gives no reason to refuse it and the
    // contents have to.
    ASSERT_TRUE(file.replaceWithText("not a wave file at all"));

    editor.filesDropped({file.getFullPathName()}, 10, 10);
    waitForTheReading();

    // Only the file's name is required, which leaves the wording of the reason open.
    EXPECT_TRUE(messageLine().contains("broken.wav")) << messageLine();
    EXPECT_EQ(rig.processor.snapshot().notes.size(), 2u);
}
} // namespace
