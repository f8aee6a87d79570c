// Several inputs into a folder (--output-dir): each file written exactly as a one-file run writes it,
// a bad file reported without stopping the others, name clashes refused before anything starts, and
// the batch options read or refused.

#include "TranscriberFixture.h"

namespace transcriber_test
{
namespace
{

using warblo::ExitStatus;

// The options are added to the batch command line and to every one-file run alike. With the same
// key, scale and threshold on both sides, a difference in the output can only come from the batch
// itself.
class BatchTest : public TranscriberTest
{
protected:
    // The same few options for the batch and for the one-file runs it is compared with.
    const juce::StringArray options{"--key", "D", "--scale", "major", "--threshold", "-45"};
};

TEST_F(BatchTest, ThreeFilesTwoAtOnceWriteWhatOneFileRunsWriteAndReportTheBadOne)
{
    // The two good inputs differ in format, sample rate and channel count, so settings or samples
    // carried over from one job to the other would show when the files are compared.
    const auto mono = writeAudio(file("mono.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    const auto stereo = writeAudio(file("stereo.flac"), Format::flac,
                                   {sungMelody(44100.0, 0.4f, 2.0), sungMelody(44100.0, 0.2f, 2.0)}, 44100.0);
    const auto broken = file("broken.wav");
    ASSERT_TRUE(broken.replaceWithText("RIFF\x10\0\0\0WAVEnot audio at all"));

    // The broken file stands between the two good ones: the stereo file is written only if the
    // batch goes on after a failure.
    juce::StringArray batch{mono.getFullPathName(),
                            broken.getFullPathName(),
                            stereo.getFullPathName(),
                            "--output-dir",
                            file("midi").getFullPathName(),
                            "--csv-dir",
                            file("csv").getFullPathName(),
                            "-j",
                            "2"};
    batch.addArray(options);
    const auto result = run(batch, 60000);

    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.exitCode, static_cast<int>(ExitStatus::someFailed)) << result.output;
    EXPECT_TRUE(result.output.contains("broken.wav: unsupported or unreadable audio format"))
        << result.output;
    EXPECT_TRUE(result.output.contains("2 transcribed, 1 failed")) << result.output;
    // Exactly two files in each folder: the broken input must leave no MIDI or CSV file behind,
    // not even an empty or half-written one.
    EXPECT_EQ(file("midi").findChildFiles(juce::File::findFiles, false).size(), 2);
    EXPECT_EQ(file("csv").findChildFiles(juce::File::findFiles, false).size(), 2);

    // Each round writes over the same single.mid and single.csv, so the comparison has to happen
    // before the next input is run. The ASSERT on the exit code keeps a failed run from being
    // compared through the previous round's files.
    for (const auto& input : {mono, stereo})
    {
        SCOPED_TRACE(input.getFileName());
        juce::StringArray single{input.getFullPathName(), "-o", file("single.mid").getFullPathName(), "--csv",
                                 file("single.csv").getFullPathName()};
        single.addArray(options);
        ASSERT_EQ(run(single, 60000).exitCode, 0);

        // The batch names its outputs after the input without its extension: stereo.flac becomes
        // midi/stereo.mid and csv/stereo.csv.
        const auto name = input.getFileNameWithoutExtension();
        juce::MemoryBlock fromBatch, fromSingle;
        ASSERT_TRUE(file("midi").getChildFile(name + ".mid").loadFileAsData(fromBatch));
        ASSERT_TRUE(file("single.mid").loadFileAsData(fromSingle));
        EXPECT_EQ(fromBatch, fromSingle);
        EXPECT_EQ(file("csv").getChildFile(name + ".csv").loadFileAsString(),
                  file("single.csv").loadFileAsString());
        // Two files without notes would also be equal, so the match counts only if the melody was
        // found.
        EXPECT_FALSE(readMidi(file("single.mid")).notes.empty());
    }
}

TEST_F(BatchTest, InputsThatWouldWriteOneNameAreRefusedBeforeAnythingStarts)
{
    const auto first = writeAudio(file("take.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    ASSERT_TRUE(file("other").createDirectory());
    // The two inputs differ in folder, extension and letter case, yet take.mid and Take.mid are
    // one file where the file system ignores case. Both hold valid audio, so only the names can be
    // the reason for the refusal.
    const auto second = writeAudio(file("other/Take.aiff"), Format::aiff, {sungMelody(48000.0)}, 48000.0);

    const auto result = run({first.getFullPathName(), second.getFullPathName(), "--output-dir",
                             file("midi").getFullPathName(), "-j", "2"});

    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_EQ(result.exitCode, static_cast<int>(ExitStatus::usage)) << result.output;
    EXPECT_TRUE(result.output.contains("would both write")) << result.output;
    EXPECT_FALSE(file("midi").exists()); // nothing started: not even the folder was made
}

TEST(BatchArguments, InputsInOrderAndEveryOtherArgumentPassedOnAsTyped)
{
    // The inputs are scattered among the options, and --output-dir=out joins name and value with
    // an equals sign while --csv-dir takes its value as the next argument.
    const auto parsed = warblo::parseArguments(
        juce::ArgumentList("warblo-transcribe",
                           juce::StringArray{"a.wav", "--key", "Eb", "b.flac", "-j", "3", "--output-dir=out",
                                             "--threshold", "-50", "c.ogg", "--csv-dir", "csv", "-q"}));

    ASSERT_EQ(parsed.status, ExitStatus::ok) << parsed.error;
    ASSERT_TRUE(parsed.batch.has_value());
    juce::StringArray inputs;
    for (const auto& input : parsed.batch->inputs)
        inputs.add(input.getFileName());
    EXPECT_EQ(inputs, (juce::StringArray{"a.wav", "b.flac", "c.ogg"}));
    // The inputs, -j and both folder options are gone, along with their values; the rest keeps its
    // typed order. The -50 starts with a dash but stays the value of --threshold. The -q is passed
    // on here and also sets the quiet option checked below.
    EXPECT_EQ(parsed.batch->fileArguments, (juce::StringArray{"--key", "Eb", "--threshold", "-50", "-q"}));
    EXPECT_EQ(parsed.batch->jobs, 3);
    // A juce::File holds an absolute path, which depends on the working directory for a relative
    // argument, so only the last part is compared.
    EXPECT_EQ(parsed.batch->outputDir.getFileName(), "out");
    EXPECT_EQ(parsed.batch->csvDir.getFileName(), "csv");
    EXPECT_TRUE(parsed.options.quiet);
}

TEST(BatchArguments, RefusesWhatDoesNotFitSeveralInputs)
{
    // Each row pairs a command line with a fragment of its error message. Several rows have a
    // single input, since --output-dir alone is enough to ask for a batch. The -j rows cover a
    // number below the range, a fraction and a missing value; the last row shows that two inputs
    // without --output-dir are still refused.
    const std::vector<std::pair<juce::StringArray, const char*>> cases{
        {{"a.wav", "b.wav", "--output-dir", "out", "-o", "x.mid"}, "-o names one MIDI file"},
        {{"a.wav", "--output-dir", "out", "--csv", "x.csv"}, "use --csv-dir"},
        {{"a.wav", "-o", "x.mid", "--csv-dir", "csv"}, "--csv-dir goes with --output-dir"},
        {{"a.wav", "--output-dir", "out", "-j", "0"}, "-j needs a number from 1 to 64"},
        {{"a.wav", "--output-dir", "out", "-j", "1.5"}, "-j needs a number from 1 to 64"},
        {{"a.wav", "--output-dir", "out", "-j"}, "-j needs a number from 1 to 64"},
        {{"--output-dir", "out"}, "no input file given"},
        {{"a.wav", "b.wav", "--output-dir"}, "--output-dir needs a folder name"},
        {{"a.wav", "b.wav", "-o", "x.mid"}, "more than one input file given"},
    };

    for (const auto& [arguments, expected] : cases)
    {
        SCOPED_TRACE(arguments.joinIntoString(" "));
        const auto parsed = warblo::parseArguments(juce::ArgumentList("warblo-transcribe", arguments));
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(parsed.status, ExitStatus::usage);
        EXPECT_TRUE(parsed.error.contains(expected)) << parsed.error;
    }
}

} // namespace
} // namespace transcriber_test
