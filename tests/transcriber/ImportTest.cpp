// A recording brought into the plug-in: the take it becomes is the one warblo-transcribe writes for
// the same file and settings, a changed setting reads it again as the tool would with that setting,
// and a file that cannot be read, a cancelled reading or a take without its audio change nothing.
#include "TranscriberFixture.h"

#include "WarbloProcessor.h"

using namespace transcriber_test;

namespace
{
using Phase = warblo::RecordingImport::Phase;

class ImportTest : public TranscriberTest
{
protected:
    // The melody louder on the right, at 44.1 kHz: the channel choice and the resampling both matter.
    juce::File stereoMelody()
    {
        auto right = sungMelody(44100.0);
        std::vector<float> left(right.size());
        for (size_t i = 0; i < right.size(); ++i)
            left[i] = 0.3f * right[i];
        return writeAudio(file("melody.wav"), Format::wav, {left, right}, 44100.0, 24);
    }

    // The notes the tool writes for `input` with a refined take and `key` and `scale`.
    std::vector<WarbloProcessor::Note> toolNotes(const juce::File& input, int key = 0, int scale = 0)
    {
        auto options = optionsFor(input);
        options.refine = true;
        options.tempoBpm = 100.0f;
        options.key = key;
        options.scale = scale;
        const auto report = warblo::transcribe(options);
        EXPECT_EQ(report.status, warblo::ExitStatus::ok) << report.error;
        return report.notes;
    }

    static void expectSameNotes(const std::vector<WarbloProcessor::Note>& take,
                                const std::vector<WarbloProcessor::Note>& tool)
    {
        ASSERT_EQ(take.size(), tool.size());
        for (size_t i = 0; i < take.size(); ++i)
        {
            SCOPED_TRACE("note " + std::to_string(i));
            EXPECT_EQ(take[i].pitch, tool[i].pitch);
            // 1 ms at 100 BPM
            EXPECT_NEAR(take[i].startBeat, tool[i].startBeat, 0.001 * 100.0 / 60.0);
            EXPECT_NEAR(take[i].lengthBeats, tool[i].lengthBeats, 0.001 * 100.0 / 60.0);
            EXPECT_FLOAT_EQ(take[i].velocity, tool[i].velocity);
        }
    }
};

TEST_F(ImportTest, ARecordingBecomesTheTakeTheToolWritesAndIsReadAgainWhenTheKeyChanges)
{
    const auto input = stereoMelody();
    PluginHost host;
    host.set("tempo", 100.0f);

    ASSERT_EQ(host.bringIn(input), Phase::finished) << host.processor.importProblem();
    const auto take = host.processor.snapshot();
    expectSameNotes(take.notes, toolNotes(input));
    EXPECT_TRUE(host.processor.canRereadTake(take.generation));

    // D major has no C: the tool, told the key, writes C# or B there; the take follows the setting.
    host.set("key", 2.0f);
    host.set("scale", 1.0f);
    ASSERT_TRUE(host.processor.waitForRefinement(60000));
    host.runBlocks(2);
    const auto inKey = toolNotes(input, 2, 1);
    expectSameNotes(host.processor.snapshot().notes, inKey);
    ASSERT_EQ(inKey.size(), melody.size());
    EXPECT_NE(inKey[1].pitch, 60);
}

TEST_F(ImportTest, AFileThatCannotBeReadLeavesTheTakeAsItWas)
{
    PluginHost host;
    ASSERT_EQ(host.bringIn(stereoMelody()), Phase::finished);
    const auto before = host.processor.snapshot();

    const auto garbage = file("not-audio.wav");
    ASSERT_TRUE(garbage.replaceWithText("RIFF but not really a wave file"));
    EXPECT_EQ(host.bringIn(garbage), Phase::failed);
    EXPECT_TRUE(host.processor.importProblem().contains("not-audio.wav")) << host.processor.importProblem();

    EXPECT_FALSE(host.processor.importRecording(file("missing.wav")));
    EXPECT_TRUE(host.processor.importProblem().isNotEmpty());

    const auto after = host.processor.snapshot();
    EXPECT_EQ(after.generation, before.generation);
    ASSERT_EQ(after.notes.size(), before.notes.size());
    for (size_t i = 0; i < after.notes.size(); ++i)
        EXPECT_EQ(after.notes[i].startBeat, before.notes[i].startBeat);
}

TEST_F(ImportTest, RecordCancelsAReadingUnderWay)
{
    // Two minutes of the melody over and over: long enough that Record comes while it is read.
    const auto once = sungMelody(48000.0);
    std::vector<float> long_;
    while (long_.size() < static_cast<size_t>(120 * 48000))
        long_.insert(long_.end(), once.begin(), once.end());
    const auto input = writeAudio(file("long.wav"), Format::wav, {long_}, 48000.0);

    PluginHost host;
    ASSERT_TRUE(host.processor.importRecording(input));
    host.processor.startRecording();
    ASSERT_TRUE(host.processor.waitForRefinement(60000));
    host.runBlocks(4);
    EXPECT_EQ(host.processor.importStatus().phase, Phase::cancelled);
    EXPECT_TRUE(host.processor.snapshot().recording);
    EXPECT_TRUE(host.processor.snapshot().notes.empty());
}

TEST_F(ImportTest, ATakeRestoredWithoutItsAudioIsNotReadAgain)
{
    juce::MemoryBlock state;
    {
        PluginHost first;
        ASSERT_EQ(first.bringIn(stereoMelody()), Phase::finished);
        first.processor.getStateInformation(state);
    }

    PluginHost host;
    host.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    host.runBlocks(2);
    const auto restored = host.processor.snapshot();
    ASSERT_EQ(restored.notes.size(), melody.size());
    EXPECT_FALSE(host.processor.canRereadTake(restored.generation));

    host.set("key", 2.0f);
    host.set("scale", 1.0f);
    ASSERT_TRUE(host.processor.waitForRefinement(60000));
    host.runBlocks(2);
    const auto after = host.processor.snapshot();
    ASSERT_EQ(after.notes.size(), restored.notes.size());
    for (size_t i = 0; i < after.notes.size(); ++i)
        EXPECT_EQ(after.notes[i].pitch, restored.notes[i].pitch);
}
} // namespace
