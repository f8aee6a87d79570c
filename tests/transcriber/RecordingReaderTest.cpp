// The recording reader alone, as the plug-in's import uses it: pieces that add up to the file, the
// first two of more channels with a notice, progress up to the whole file, a cancel that stops the
// reading, and a file that cannot be read refused with the transcriber's own words.

#include "recording/RecordingReader.h"
#include "TranscriberFixture.h"

#include <atomic>

namespace transcriber_test
{
namespace
{

using warblo::RecordingReader;

// Adds nothing to the base fixture but a suite name of its own; each test builds its reader on a
// file in the test's private folder.
class RecordingReaderTest : public TranscriberTest
{
};

TEST_F(RecordingReaderTest, ReadsTheFirstTwoChannelsInPiecesWithProgressToTheEnd)
{
    // The melody is in the first channel and the others hold a constant 0.01, so mixed or swapped
    // channels would show in the samples.
    const auto tone = sungMelody(22050.0);
    const std::vector<float> quiet(tone.size(), 0.01f);
    const auto input = writeAudio(file("four.wav"), Format::wav, {tone, quiet, quiet, quiet}, 22050.0, 24);

    RecordingReader reader(input);
    ASSERT_TRUE(reader.canRead()) << reader.problem();
    EXPECT_EQ(reader.channels(), 2);
    EXPECT_EQ(reader.expectedFrames(), static_cast<juce::int64>(tone.size()));
    ASSERT_EQ(reader.notices().size(), 1);
    EXPECT_TRUE(reader.notices()[0].contains("only the first two")) << reader.notices()[0];

    juce::AudioBuffer<float> piece(reader.channels(), RecordingReader::pieceFrames);
    std::vector<float> first;
    double lastProgress = 0.0;

    // Zero marks the end of the file and ends the loop. A failure is -1, which enters the body and
    // is stopped by the assertion, so it cannot loop forever.
    while (const int frames = reader.read(piece))
    {
        ASSERT_GT(frames, 0) << reader.problem();
        // Only the first `frames` samples are new; the last piece may not fill the buffer.
        first.insert(first.end(), piece.getReadPointer(0), piece.getReadPointer(0) + frames);
        EXPECT_GE(reader.progress(), lastProgress);
        lastProgress = reader.progress();
    }

    EXPECT_EQ(reader.framesRead(), static_cast<juce::int64>(tone.size()));
    EXPECT_DOUBLE_EQ(reader.progress(), 1.0);
    ASSERT_EQ(first.size(), tone.size());
    // The tolerance relies on the 24-bit file, whose step is about 1.2e-7; a 16-bit step, about
    // 3e-5, would be too coarse.
    for (size_t i = 0; i < tone.size(); i += 997)
        EXPECT_NEAR(first[i], tone[i], 1.0e-6) << i;
}

TEST_F(RecordingReaderTest, ACancelStopsTheReadingAndSaysSo)
{
    const auto input = writeAudio(file("take.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    RecordingReader reader(input);
    ASSERT_TRUE(reader.canRead()) << reader.problem();
    juce::AudioBuffer<float> piece(reader.channels(), RecordingReader::pieceFrames);
    std::atomic<bool> cancel{false};

    // The first piece is read with the flag down, so the cancel comes in the middle of a reading.
    // This needs a recording longer than one piece.
    ASSERT_GT(reader.read(piece, &cancel), 0);
    cancel = true;
    EXPECT_EQ(reader.read(piece, &cancel), -1);
    EXPECT_TRUE(reader.wasCancelled());
    EXPECT_TRUE(reader.problem().contains("cancelled")) << reader.problem();
    EXPECT_LT(reader.progress(), 1.0);
}

TEST_F(RecordingReaderTest, AFileThatCannotBeReadIsRefusedWithTheReason)
{
    ASSERT_TRUE(file("text.wav").replaceWithText("not audio"));
    // Each case has its own message, so a folder or a missing file must not be reported as a bad
    // format.
    const std::vector<std::pair<juce::File, const char*>> cases{
        {file("missing.wav"), "input file not found"},
        {folder, "input is a folder"},
        {file("text.wav"), "unsupported or unreadable audio format"},
    };

    for (const auto& [input, expected] : cases)
    {
        SCOPED_TRACE(input.getFileName());
        RecordingReader reader(input);
        EXPECT_FALSE(reader.canRead());
        EXPECT_TRUE(reader.problem().contains(expected)) << reader.problem();
        EXPECT_EQ(reader.channels(), 0);
        // A refused reader has no channels, so the buffer gets a fixed two. Reading must then give
        // -1, because 0 would look like an empty recording read to its end.
        juce::AudioBuffer<float> piece(2, RecordingReader::pieceFrames);
        EXPECT_EQ(reader.read(piece), -1);
    }
}

} // namespace
} // namespace transcriber_test
