// warblo-transcribe end to end: audio files written here are transcribed through the real
// processor, and the MIDI and CSV files it writes are read back. Everything runs on the test's main
// thread.

#include "TranscriberFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using namespace transcriber_test;
using warblo::ExitStatus;

// Holds JUCE's GUI and message system open for the whole test run. GoogleTest calls SetUp after
// main has started and before the first test, and TearDown after the last one, so JUCE is neither
// started during static initialisation nor shut down during static destruction, when its own
// statics may not exist.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// The variable has no reader; its initialiser is what matters, as it registers the environment
// before main calls RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing here may
// delete it.
[[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

//==============================================================================
TEST_F(TranscriberTest, MonoWavGivesTheSungMelodyInTheMidiFileAndTheCsv)
{
    const auto input = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    const auto options = parsedOptions(input, {}, true);

    const auto report = warblo::transcribe(options);

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    EXPECT_EQ(report.notes.size(), melody.size());
    EXPECT_DOUBLE_EQ(report.tempo, 120.0);
    // The report gives the length of the input in seconds of audio, so it matches the melody's
    // length whatever the sample rate.
    EXPECT_NEAR(report.inputSeconds, melodySeconds, 1.0e-3);

    const auto midi = readMidi(options.output);
    ASSERT_TRUE(midi.readOk);
    EXPECT_EQ(midi.ticksPerQuarter, 960);
    // A MIDI file stores tempo as microseconds per quarter note: 60,000,000 / 120 BPM = 500,000.
    // The stored value is a whole number, hence the tolerance of half a unit.
    EXPECT_NEAR(midi.microsecondsPerQuarter, 500000.0, 0.5);
    EXPECT_EQ(pitchesOf(midi.notes), melodyPitches());
    expectMelodyTiming(midi.notes);

    // The CSV lists the same notes as the MIDI file, in seconds.
    juce::StringArray lines;
    lines.addLines(options.csv.loadFileAsString());
    lines.removeEmptyStrings();
    // One header line plus one line per note. This has to stop the test on a mismatch, because the
    // loop below uses the line number to index midi.notes and extra lines would read past its end.
    ASSERT_EQ(lines.size(), static_cast<int>(midi.notes.size()) + 1);
    EXPECT_EQ(lines[0], "start_seconds,end_seconds,pitch,velocity");

    // Starts at 1 to pass over the header, so line i describes note i - 1.
    for (int i = 1; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i].toStdString());
        const auto fields = juce::StringArray::fromTokens(lines[i], ",", "");
        // The fields are read by position below, so a line with a missing or additional field must
        // end the test here.
        ASSERT_EQ(fields.size(), 4);
        const auto& note = midi.notes[static_cast<size_t>(i - 1)];
        // A time in the MIDI file is rounded to a tick. With 960 ticks to a beat of 500 ms, a tick
        // is about 0.52 ms, so the CSV's time and the tick's time agree within 1 ms though they
        // need not be equal.
        EXPECT_NEAR(fields[0].getDoubleValue(), note.start, 1.0e-3); // one tick is 0.52 ms here
        EXPECT_NEAR(fields[1].getDoubleValue(), note.end, 1.0e-3);
        EXPECT_EQ(fields[2].getIntValue(), note.pitch);
        EXPECT_EQ(fields[3].getIntValue(), note.velocity);
    }

    // Only the two outputs remain: no temporary files are left behind.
    EXPECT_EQ(filesInFolder(), (juce::StringArray{"melody.wav", "take.csv", "take.mid"}));
}

// Without latency compensation each note starts where the tracker decided, as before the option
// existed; with it (the default) where it was sung.
TEST_F(TranscriberTest, CompensationOptionReachesTheProcessor)
{
    const auto input = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    // Filled in the order of the loop: element 0 is the run without compensation, element 1 the
    // run with it. The final comparison relies on that order.
    std::vector<double> meanDelay;

    for (const bool compensated : {false, true})
    {
        SCOPED_TRACE(compensated ? "on" : "off");
        const auto options = parsedOptions(input, {"--compensation", compensated ? "on" : "off"});
        const auto report = warblo::transcribe(options);
        ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
        const auto notes = readMidi(options.output).notes;
        expectMelodyTiming(notes, compensated);
        // The mean below pairs notes with the melody by index, which has a meaning only if no note
        // is missing or added.
        ASSERT_EQ(notes.size(), melody.size());

        // The differences keep their sign: a note that starts late adds to the sum and an early
        // one takes away from it. The mean is therefore the overall shift, not the size of the
        // scatter.
        double sum = 0.0;
        for (size_t i = 0; i < notes.size(); ++i)
            sum += notes[i].start - melody[i].start;
        meanDelay.push_back(sum / static_cast<double>(notes.size()));
    }

    // The gain must be at least 15 ms on average. A plain "less than" could be met by rounding to
    // ticks even if the option had no effect.
    EXPECT_LT(meanDelay[1], meanDelay[0] - 0.015) << "compensation moves the starts earlier";
}

// The take a host would record from the same audio, as the processor itself exports it: the file
// read whole by JUCE's reader, handed over in blocks of 512 samples, stopped by one more block; a
// refined take once refining has finished.
juce::MemoryBlock hostTakeMidi(const juce::File& input, const juce::File& scratch, bool refine = false,
                               int bendChoice = 0)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));

    // An empty block stands for failure here. A written MIDI file has at least its header, so a
    // caller that compares the two sees a difference.
    if (reader == nullptr)
        return {};

    // A file with more than two channels is cut to its first two, the widest layout set up below.
    const int channels = std::min(2, static_cast<int>(reader->numChannels));
    juce::AudioBuffer<float> audio(channels, static_cast<int>(reader->lengthInSamples));
    // The last two arguments choose the reader's left and right channels. For a mono file the
    // right one is switched off, as the buffer has a single channel to fill.
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, channels > 1);

    WarbloProcessor processor;
    // The buses must have as many channels as the buffers passed to processBlock, and the layout
    // has to be set before prepareToPlay, which prepares for the layout in force.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor.setBusesLayout(layout);
    for (const auto* id : {"monitor", "preview"})
        processor.parameters.getParameter(id)->setValueNotifyingHost(0.0f);
    // Parameters take normalised values from 0 to 1 here, so a switch is given 0 or 1.
    processor.parameters.getParameter("refine")->setValueNotifyingHost(refine ? 1.0f : 0.0f);
    auto* bend = processor.parameters.getParameter("bendRange");
    // bendChoice is a position in the parameter's list of choices, not a number of semitones: the
    // bend test below pairs 0 with "off" and 1 with "2". convertTo0to1 turns the position into the
    // normalised value that the setter expects.
    bend->setValueNotifyingHost(bend->convertTo0to1(static_cast<float>(bendChoice)));
    // prepareToPlay does not itself store the rate and block size that getSampleRate and
    // getBlockSize return. A host sets them first, and so does this code, so that both sources
    // agree while the processor prepares.
    processor.setRateAndBufferSizeDetails(reader->sampleRate, 512);
    processor.prepareToPlay(reader->sampleRate, 512);
    // Recording starts before the first block, so the take's time zero is the file's first sample.
    processor.startRecording();

    juce::MidiBuffer midi;
    // The last block may be shorter: 1300 samples are passed as 512, 512 and 276. Padding it would
    // add time to the take and break the comparison byte for byte.
    for (int at = 0; at < audio.getNumSamples(); at += 512)
    {
        // The view refers to the samples in audio without copying them, so whatever processBlock
        // writes as output lands there. No sample is passed twice, so output is not taken for
        // input later.
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), channels, at,
                                      std::min(512, audio.getNumSamples() - at));
        processor.processBlock(view, midi);
        // The same buffer carries MIDI in and out. Without this, the events that one block
        // produced would be fed to the next as input.
        midi.clear();
    }

    processor.stopRecording();
    juce::AudioBuffer<float> silence(channels, 512);
    // A new AudioBuffer is not zeroed. Left uncleared, it could pass random samples to the
    // processor as the end of the take.
    silence.clear();
    processor.processBlock(silence, midi);
    // Exporting earlier could catch the take before refining has changed its notes. The wait is
    // limited to 60 seconds, and running out of time gives the same empty block as an unreadable
    // file.
    if (!processor.waitForRefinement(60000))
        return {};

    juce::MemoryBlock bytes;
    // The processor exports to a file, so the bytes take a detour through scratch. The callers
    // choose a name for it that differs from the tool's output, which keeps the two results apart.
    processor.exportMidi(scratch);
    scratch.loadFileAsData(bytes);
    return bytes;
}

// Decoding in a child process and reading in blocks changes not a bit of a take of ordinary length.
TEST_F(TranscriberTest, WritesTheTakeAHostWouldRecordByteForByte)
{
    const auto sung = sungMelody(44100.0);
    // A constant, low value with no pitch for the AIFF file's left channel. It makes the two
    // channels differ, so swapping or dropping one would change the take.
    const std::vector<float> quiet(sung.size(), 0.01f);
    // Ogg Vorbis loses detail when the file is written, but that does not disturb the comparison:
    // both routes decode the same finished file, so they start from the same samples.
    const std::vector<juce::File> inputs{
        writeAudio(file("melody.wav"), Format::wav, {sung}, 44100.0, 24),
        writeAudio(file("melody.aiff"), Format::aiff, {quiet, sung}, 44100.0),
        writeAudio(file("melody.flac"), Format::flac, {sung}, 44100.0),
        writeAudio(file("melody.ogg"), Format::ogg, {sung, sung}, 44100.0),
    };

    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.getFileName());
        const auto options = optionsFor(input);
        ASSERT_EQ(warblo::transcribe(options).status, ExitStatus::ok);

        juce::MemoryBlock written;
        ASSERT_TRUE(options.output.loadFileAsData(written));
        const auto expected = hostTakeMidi(input, file("host.mid"));
        // Two empty blocks would compare as equal, so the host's take must be shown to exist
        // before the comparison below proves anything.
        ASSERT_GT(expected.getSize(), 0u);
        EXPECT_TRUE(written == expected);
    }
}

// Refining by default, the tool writes the refined take the plug-in ends up with.
TEST_F(TranscriberTest, WritesTheRefinedTakeAHostWouldRecordByteForByte)
{
    const auto input = writeAudio(file("melody.wav"), Format::wav, {sungMelody(44100.0)}, 44100.0, 24);
    auto options = optionsFor(input);
    // With the optional emptied, the tool receives no choice about refining and its default
    // applies. The host's take must then be made with refine set to true to match.
    options.refine.reset();
    ASSERT_EQ(warblo::transcribe(options).status, ExitStatus::ok);

    juce::MemoryBlock written;
    ASSERT_TRUE(options.output.loadFileAsData(written));
    const auto expected = hostTakeMidi(input, file("host.mid"), true);
    ASSERT_GT(expected.getSize(), 0u);
    EXPECT_TRUE(written == expected);
    // Equal bytes show that both routes agree, not that they are right, so the number of notes is
    // also checked against the melody.
    EXPECT_EQ(readMidi(options.output).notes.size(), melody.size());
}

// --pitch-bend writes exactly the take a host records with that bend range: the range message before
// the first bend and bends that swing with the vibrato; without it the file has no bend at all.
TEST_F(TranscriberTest, PitchBendOptionWritesTheTakeAHostRecordsWithBend)
{
    // Three seconds of one note around MIDI pitch 57 that swings half a semitone to either side.
    // It stays within a single pitch's reach, so the swing has to appear as bends.
    const auto sung = wbl::signals::vibrato(57.0, 0.5, 5.5, 44100.0, 3 * 44100, 0.2f);
    const auto input = writeAudio(file("vibrato.wav"), Format::wav, {sung}, 44100.0, 24);

    // The text is what the command line takes and the number is the position that hostTakeMidi
    // needs for the same range. The two must be kept in step if the list of ranges changes.
    for (const auto& [argument, choice] : {std::pair{"off", 0}, std::pair{"2", 1}})
    {
        SCOPED_TRACE(argument);
        const auto options = parsedOptions(input, {"--pitch-bend", argument});
        ASSERT_EQ(warblo::transcribe(options).status, ExitStatus::ok);
        juce::MemoryBlock written;
        ASSERT_TRUE(options.output.loadFileAsData(written));
        EXPECT_TRUE(written == hostTakeMidi(input, file("host.mid"), false, choice));

        // The stream reads straight from written without a copy, so that block has to stay alive
        // and unchanged while the file is parsed.
        juce::MemoryInputStream in(written, false);
        juce::MidiFile midi;
        ASSERT_TRUE(midi.readFrom(in));
        // A pitch wheel value has 14 bits, 0 to 16383, and 8192 means no bend. Starting both
        // extremes there makes them measure the distance from the centre, even if all bends went
        // one way.
        int wheels = 0, rangeMessages = 0, low = 8192, high = 8192;
        for (const auto* holder : *midi.getTrack(0))
        {
            const auto& m = holder->message;
            // Controller 6 is MIDI's data entry message. For the pitch bend range it carries the
            // number of semitones.
            if (m.isController() && m.getControllerNumber() == 6)
            {
                // Events are visited in the order of the track, so a wheel count of zero at this
                // point proves that no bend came earlier. A synthesiser would play such a bend
                // with whatever range it had before.
                EXPECT_EQ(wheels, 0) << "the range comes before the bends";
                EXPECT_EQ(m.getControllerValue(), 2);
                ++rangeMessages;
            }
            if (m.isPitchWheel())
            {
                ++wheels;
                low = std::min(low, m.getPitchWheelValue());
                high = std::max(high, m.getPitchWheelValue());
            }
        }
        if (choice == 0)
        {
            // The counts are added so that one check covers both: the sum of two counts is zero
            // only when both are.
            EXPECT_EQ(wheels + rangeMessages, 0);
            continue;
        }
        EXPECT_EQ(rangeMessages, 1);
        // A few bends could reach the right extremes and still miss the shape. More than 50 in
        // three seconds shows that the wheel follows the swing in steps.
        EXPECT_GT(wheels, 50);
        // 8192 steps cover 2 semitones, so half a semitone is 8192 x 0.5 / 2 = 2048 steps. The
        // tolerance of 330 steps is about 8 cents.
        EXPECT_NEAR(high - 8192, 2048, 330); // ±50 cents of a ±2 semitone range
        EXPECT_NEAR(8192 - low, 2048, 330);
    }
}

// More notes than a take holds: every note arrives, in its place, in the MIDI file and the CSV.
TEST_F(TranscriberTest, LongInputJoinsTakesWithEveryNoteInItsPlace)
{
    constexpr double rate = 8000.0;
    // Exceeds one take by 400 notes, so the tool has to begin a second take part of the way
    // through the file. The report is expected to count exactly two.
    constexpr int notesSung = WarbloProcessor::maxNotes + 400;
    // An entry is a pitch and a length in seconds; a negative pitch is a rest. starts holds the
    // expected start of the sung notes alone, so it has half as many entries as the loop adds to
    // phrase.
    std::vector<wbl::signals::SungNote> phrase;
    std::vector<double> starts;
    double time = 0.0;

    // Short notes with short rests, and a breath now and then.
    for (int i = 0; i < notesSung; ++i)
    {
        // The longer rest comes before notes 0, 150, 300 and so on. The first note therefore
        // starts at 0.6 s and ends at 0.7 s, and the second starts at 0.77 s.
        const double rest = i % 150 == 0 ? 0.6 : 0.07;
        phrase.push_back({-1.0, rest});
        // The sum is updated and stored in one step: after adding the rest, time is the moment at
        // which the note begins.
        starts.push_back(time += rest);
        // Neighbouring notes have different pitches. If one were lost or doubled where takes join,
        // all later notes would have the wrong pitch for their index and the loop below would
        // notice.
        phrase.push_back({i % 2 == 0 ? 60.0 : 65.0, 0.1});
        time += 0.1;
    }

    // A closing rest lets the last note end before the file does. It is not added to time, which
    // is why the expected length below is time + 0.3.
    phrase.push_back({-1.0, 0.3});
    const auto input =
        writeAudio(file("long.wav"), Format::wav, {wbl::signals::sungPhrase(phrase, rate, 0.5f)}, rate);
    // The release of 30 ms is shorter than the 70 ms rests, which leaves room for a note to end
    // before the next one begins.
    const auto options = parsedOptions(input, {"--release", "30"}, true);
    juce::StringArray warnings;
    warblo::TranscribeCallbacks callbacks;
    callbacks.warning = [&warnings](const juce::String& message) { warnings.add(message); };

    const auto report = warblo::transcribe(options, callbacks);

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    EXPECT_EQ(report.takes, 2);
    // Joining takes is ordinary work and must not be reported to the user as a problem.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.joinIntoString(" | ");
    // The default tempo of 120 BPM makes a beat half a second long, so beats times 0.5 gives
    // seconds. The length includes the closing rest, not just the time up to the last note.
    EXPECT_NEAR(report.lengthBeats * 0.5, time + 0.3, 0.01);

    const auto midi = readMidi(options.output);
    // Must hold before the loop, which uses the index of starts to read midi.notes.
    ASSERT_EQ(midi.notes.size(), starts.size());

    for (size_t i = 0; i < starts.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The limit stays the same from the first note to the last, so an error that grows with
        // time, or an offset added at the join, would exceed it.
        EXPECT_NEAR(midi.notes[i].start, starts[i], 0.03);
        EXPECT_EQ(midi.notes[i].pitch, i % 2 == 0 ? 60 : 65);
        EXPECT_NEAR(midi.notes[i].end, starts[i] + 0.1, 0.05);

        // One missing note puts all later ones out of place. Stopping at the first mismatch names
        // the place where things went wrong instead of printing thousands of failures that follow
        // from it.
        if (HasFailure())
            break;
    }

    juce::StringArray lines;
    lines.addLines(options.csv.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), notesSung + 1);
    EXPECT_NEAR(juce::StringArray::fromTokens(lines[notesSung], ",", "")[0].getDoubleValue(),
                midi.notes.back().start, 1.0e-3);
}

struct FormatCase
{
    // Serves as the end of the file name as well as the label of the case: "3ch.wav" gives
    // "melody.3ch.wav". It must therefore end in an extension that suits the format.
    const char* name;
    Format format;
    double sampleRate;
    int bitsPerSample;
    int channels;
    // Counted from 0 and used as an index without a check, so it must be less than channels.
    int melodyChannel; // the others are silent
    bool expectWarning;
};

// Names the case in test failures instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from GoogleTest's Test class, so the parameter is added through
// WithParamInterface. TestWithParam would bring in Test a second time and make the base class
// ambiguous.
class TranscriberFormatTest : public TranscriberTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(TranscriberFormatTest, FindsTheMelody)
{
    const auto& c = GetParam();
    const auto melodyChannel = sungMelody(c.sampleRate);
    // All channels start out silent and as long as the melody; one of them is then replaced by it.
    std::vector<std::vector<float>> channels(static_cast<size_t>(c.channels),
                                             std::vector<float>(melodyChannel.size(), 0.0f));
    channels[static_cast<size_t>(c.melodyChannel)] = melodyChannel;
    const auto input =
        writeAudio(file(juce::String("melody.") + c.name), c.format, channels, c.sampleRate, c.bitsPerSample);

    juce::StringArray warnings;
    warblo::TranscribeCallbacks callbacks;
    callbacks.warning = [&warnings](const juce::String& message) { warnings.add(message); };
    const auto report = warblo::transcribe(optionsFor(input), callbacks);

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    // The report gives the number of channels in the file, not the number used: the file with
    // three channels must report 3 though two are transcribed.
    EXPECT_EQ(report.fileChannels, c.channels);
    EXPECT_DOUBLE_EQ(report.sampleRate, c.sampleRate);
    // Checks the number of warnings in both directions: one for the file with three channels, and
    // none for mono or stereo.
    EXPECT_EQ(warnings.size(), c.expectWarning ? 1 : 0) << warnings.joinIntoString(" | ");

    const auto midi = readMidi(file("take.mid"));
    ASSERT_TRUE(midi.readOk);
    EXPECT_EQ(pitchesOf(midi.notes), melodyPitches());
    expectMelodyTiming(midi.notes);
}

// A stereo file sung on its right channel only shows that both channels reach the processor.
INSTANTIATE_TEST_SUITE_P(Formats, TranscriberFormatTest,
                         ::testing::Values(FormatCase{"flac", Format::flac, 44100.0, 24, 1, 0, false},
                                           FormatCase{"aiff", Format::aiff, 22050.0, 16, 2, 1, false},
                                           FormatCase{"wav", Format::wav, 96000.0, 32, 2, 1, false},
                                           FormatCase{"ogg", Format::ogg, 48000.0, 16, 1, 0, false},
                                           FormatCase{"3ch.wav", Format::wav, 48000.0, 16, 3, 1, true}),
                         [](const auto& info)
                         { return juce::String(info.param.name).replaceCharacter('.', '_').toStdString(); });

TEST_F(TranscriberTest, OnlyTheFirstTwoOfMoreChannelsAreTranscribed)
{
    const auto sung = sungMelody(48000.0);
    const std::vector<float> silent(sung.size(), 0.0f);
    const auto input = writeAudio(file("third.wav"), Format::wav, {silent, silent, sung}, 48000.0);

    juce::StringArray warnings;
    warblo::TranscribeCallbacks callbacks;
    callbacks.warning = [&warnings](const juce::String& message) { warnings.add(message); };
    const auto report = warblo::transcribe(optionsFor(input), callbacks);

    // The melody is on the third channel alone, so finding no notes proves that this channel is
    // left out and not mixed into the others.
    EXPECT_EQ(report.status, ExitStatus::noNotes);
    // Stops the test if there is no warning, since the next line reads the first one.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("3 channels")) << warnings[0];
}

//==============================================================================
// Each option reaches its processor parameter: the same input gives different notes.
struct ParameterCase
{
    const char* name;
    double sungPitch; // of one held note; negative: the melody, 50 dB quieter than usual
    juce::StringArray arguments;
    // An empty list means that the run must end with noNotes, not merely that the pitches go
    // unchecked.
    std::vector<int> expectedPitches;
    double expectedTempo;
};

void PrintTo(const ParameterCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the fixture's temporary files with a parameter, in the same way as the format tests.
class TranscriberParameterTest : public TranscriberTest, public ::testing::WithParamInterface<ParameterCase>
{
};

TEST_P(TranscriberParameterTest, ChangesTheTake)
{
    const auto& c = GetParam();
    const auto samples = c.sungPitch >= 0.0 ? heldNote(c.sungPitch, 48000.0) : sungMelody(48000.0, 0.003f);
    // Written with 24 bits for the sake of the quiet melody: an amplitude of 0.003 spans about 98
    // steps in a 16-bit file but about 25,000 in this one, so rounding adds far less noise to it.
    const auto input = writeAudio(file("input.wav"), Format::wav, {samples}, 48000.0, 24);
    const auto options = parsedOptions(input, c.arguments);

    const auto report = warblo::transcribe(options);

    // These cases end here, as a run without notes writes no MIDI file to read back.
    if (c.expectedPitches.empty())
    {
        EXPECT_EQ(report.status, ExitStatus::noNotes) << report.error;
        return;
    }

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    EXPECT_DOUBLE_EQ(report.tempo, c.expectedTempo);
    const auto midi = readMidi(options.output);
    EXPECT_EQ(pitchesOf(midi.notes), c.expectedPitches);
    // At 90 BPM a quarter note lasts 60,000,000 / 90 = 666,667 microseconds, rounded to a whole
    // number in the file.
    EXPECT_NEAR(midi.microsecondsPerQuarter, 60.0e6 / c.expectedTempo, 0.5);

    // The take is timed in beats of its tempo, so the notes keep their times in seconds.
    ASSERT_FALSE(report.notes.empty());
    // Converts beats back to seconds. A note at 0.1 s starts at beat 0.15 with 90 BPM, and 0.15 x
    // 60 / 90 is 0.1 again. If the beats were still counted at 120 BPM, the result would drift
    // away from the sung time.
    EXPECT_NEAR(report.notes[0].startBeat * 60.0 / c.expectedTempo,
                c.sungPitch >= 0.0 ? 0.1 : melody[0].start, 0.12);
}

// The cases come in pairs that differ by one setting, so a changed result points to that setting.
// A minor has the same notes as C major, so it also moves 61.3 to 62, while C# major contains 61
// and leaves it there. For the quiet melody, 24 dB of gain lifts -63 dB to about -39 dB, just over
// the threshold of -40 dB. Some cases also mix the spellings "--key C" and "--key=C#" and upper
// and lower case.
INSTANTIATE_TEST_SUITE_P(
    Options, TranscriberParameterTest,
    ::testing::Values(
        // 61.3 is nearest 61; of C major's notes it is nearest 62.
        ParameterCase{"Chromatic", 61.3, {}, {61}, 120.0},
        ParameterCase{"CMajor", 61.3, {"--key", "C", "--scale", "major"}, {62}, 120.0},
        ParameterCase{"CSharpMajor", 61.3, {"--key=C#", "--scale=major"}, {61}, 120.0},
        ParameterCase{"AMinor", 61.3, {"--key", "a", "--scale", "Minor"}, {62}, 120.0},
        // Db major holds 61: a flat key reaches the processor as its own key, not C's.
        ParameterCase{"DFlatMajor", 61.3, {"--key", "Db", "--scale", "major"}, {61}, 120.0},
        ParameterCase{"Tempo90", 61.3, {"--tempo", "90"}, {61}, 90.0},
        // The quiet melody sits near -63 dB: under the default threshold of -40 dB.
        ParameterCase{"QuietBelowThreshold", -1.0, {}, {}, 120.0},
        ParameterCase{"QuietLowThreshold", -1.0, {"--threshold", "-70"}, {57, 60, 64, 67}, 120.0},
        ParameterCase{"QuietWithGain", -1.0, {"--input-gain=24"}, {57, 60, 64, 67}, 120.0},
        // Nothing can be confident enough to pass a confidence of 1.
        ParameterCase{"FullConfidence", 61.3, {"--confidence", "1"}, {}, 120.0}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// The velocity of a held note follows its level: 30 at the threshold, 119 at 0 dB, linear in dB
// between (the default sensitivity of 0.7 over the default threshold of -40 dB).
TEST_F(TranscriberTest, VelocityFollowsTheSungLevel)
{
    for (const double levelDb : {0.0, -10.0, -20.0})
    {
        SCOPED_TRACE(levelDb);
        // Turns decibels into a factor of amplitude: 0 dB leaves 0.5, -10 dB gives about 0.158 and
        // -20 dB gives 0.05.
        const float amplitude = 0.5f * static_cast<float>(std::pow(10.0, levelDb / 20.0));
        const auto samples =
            wbl::signals::sungPhrase({{-1.0, 0.1}, {62.0, 1.0}, {-1.0, 0.3}}, 48000.0, amplitude);

        // The level the note holds, from the middle of the note.
        double sum = 0.0;
        // The note sounds from 0.1 s to 1.1 s. The stretch from 0.4 s to 0.8 s keeps clear of its
        // onset and its end, where the level still changes.
        const int from = 48000 * 4 / 10, to = 48000 * 8 / 10;
        for (int i = from; i < to; ++i)
            sum += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
        // The mean of the squares is a power, so its level is 10 times the logarithm; that equals
        // 20 times the logarithm of the RMS amplitude. Measuring the samples avoids assuming how
        // the signal's amplitude relates to its level.
        const double heldDb = 10.0 * std::log10(sum / (to - from));
        // The formula below is a straight line that holds between the threshold and 0 dB. A level
        // outside that span would make the expected value meaningless.
        ASSERT_GT(heldDb, -40.0);
        ASSERT_LT(heldDb, 0.0);
        // The share of 0.3 is what the sensitivity of 0.7 leaves for a fixed velocity of 100. A
        // level of -40 dB gives 30, -20 dB gives 30 + 88.9 / 2 = 74.5, and 0 dB gives 118.9.
        const double expected = 0.3 * 100.0 + 0.7 * 127.0 * (heldDb + 40.0) / 40.0;

        const auto input = writeAudio(file("held.wav"), Format::wav, {samples}, 48000.0, 24);
        const auto options = parsedOptions(input, {});
        const auto report = warblo::transcribe(options);
        ASSERT_EQ(report.status, ExitStatus::ok) << report.error;

        const auto midi = readMidi(options.output);
        ASSERT_EQ(midi.notes.size(), 1u);
        EXPECT_EQ(midi.notes[0].pitch, 62);
        // The line rises by 88.9 over 40 dB, about 2.2 per dB, so the tolerance of 2.5 allows an
        // error of little more than 1 dB.
        EXPECT_NEAR(midi.notes[0].velocity, expected, 2.5);
    }
}

// Parsing works on text alone, so these tests need neither the fixture nor any files. The
// arguments mix "--name value" with "--name=value" and put the input before the options.
TEST(TranscriberArguments, ParsesEveryOptionInBothSpellings)
{
    const auto parsed =
        warblo::parseArguments(juce::ArgumentList("warblo-transcribe", juce::StringArray{"in.wav",
                                                                                         "--input-gain",
                                                                                         "-6",
                                                                                         "--threshold=-50",
                                                                                         "--confidence",
                                                                                         "0.5",
                                                                                         "--smoothing",
                                                                                         "20",
                                                                                         "--release=100",
                                                                                         "--stability",
                                                                                         "0",
                                                                                         "--tempo",
                                                                                         "96.5",
                                                                                         "--key",
                                                                                         "f#",
                                                                                         "--scale",
                                                                                         "minor",
                                                                                         "--csv",
                                                                                         "notes.csv",
                                                                                         "-q",
                                                                                         "-o",
                                                                                         "out.mid",
                                                                                         "--compensation",
                                                                                         "off"}));

    ASSERT_EQ(parsed.status, ExitStatus::ok) << parsed.error;
    const auto& o = parsed.options;
    // Relative names are resolved against the working directory during parsing, so the options
    // hold full paths.
    const auto here = juce::File::getCurrentWorkingDirectory();
    EXPECT_EQ(o.input, here.getChildFile("in.wav"));
    EXPECT_EQ(o.output, here.getChildFile("out.mid"));
    EXPECT_EQ(o.csv, here.getChildFile("notes.csv"));
    // An optional equals a plain value only if it holds one, so these comparisons also prove that
    // the option was recorded as given.
    EXPECT_EQ(o.inputGainDb, -6.0f);
    EXPECT_EQ(o.thresholdDb, -50.0f);
    EXPECT_EQ(o.confidence, 0.5f);
    EXPECT_EQ(o.smoothingMs, 20.0f);
    EXPECT_EQ(o.releaseMs, 100.0f);
    EXPECT_EQ(o.stability, 0.0f);
    EXPECT_EQ(o.tempoBpm, 96.5f);
    // A key is held as the number of semitones above C, so F# is 6, and the small letter makes no
    // difference.
    EXPECT_EQ(o.key, 6);
    EXPECT_EQ(o.scale, 2);
    // Compared with false on purpose: EXPECT_FALSE would test whether the optional holds a value
    // at all, and here it must hold one that says off.
    EXPECT_EQ(o.compensation, false);
    EXPECT_TRUE(o.quiet);
}

// A value after its option is that option's value, whatever it starts with.
TEST(TranscriberArguments, TakesNegativeValuesAfterTheirOption)
{
    const auto parsed = warblo::parseArguments(
        juce::ArgumentList("warblo-transcribe",
                           juce::StringArray{"in.wav", "-o", "-1.mid", "--input-gain", "-2.1", "--threshold",
                                             "-15", "--compensation=on", "--stability", "-0"}));

    ASSERT_EQ(parsed.status, ExitStatus::ok) << parsed.error;
    // None of the values beginning with a dash may be taken for an option, least of all for the
    // one that asks for help.
    EXPECT_FALSE(parsed.helpRequested);
    EXPECT_EQ(parsed.options.output.getFileName(), "-1.mid");
    EXPECT_EQ(parsed.options.inputGainDb, -2.1f);
    EXPECT_EQ(parsed.options.thresholdDb, -15.0f);
    // The text "-0" may become a negative zero, which compares equal to zero.
    EXPECT_EQ(parsed.options.stability, 0.0f);
    EXPECT_EQ(parsed.options.compensation, true);
}

TEST(TranscriberArguments, KeysInSharpsFlatsAnyCaseOrNumbers)
{
    struct KeyCase
    {
        const char* text;
        int expected; // -1: refused
    };

    // A letter gives a number from 0 to 11 and one accidental moves it by one, wrapping at both
    // ends: Cb is 0 - 1, which becomes 11, and B# is 11 + 1, which becomes 0. In "bb" the first
    // letter is the note and the second the flat, giving 10. Spaces around the text are ignored; a
    // second accidental, as in "Bbb", is refused.
    const std::vector<KeyCase> cases{{"C", 0},    {"c#", 1},  {"Db", 1},  {"DB", 1},  {"d", 2},    {"Eb", 3},
                                     {"eb", 3},   {"Fb", 4},  {"E#", 5},  {"Gb", 6},  {"F#", 6},   {"ab", 8},
                                     {"A", 9},    {"Bb", 10}, {"bb", 10}, {"B", 11},  {"Cb", 11},  {"B#", 0},
                                     {" g ", 7},  {"0", 0},   {"7", 7},   {"11", 11}, {"H", -1},   {"12", -1},
                                     {"C##", -1}, {"Cx", -1}, {"-1", -1}, {"#", -1},  {"Bbb", -1}, {"", -1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto key = warblo::parseKey(c.text);
        // A refused text gives an empty optional. Valid keys start at 0, so -1 can stand for it
        // without being mistaken for a key.
        EXPECT_EQ(key.value_or(-1), c.expected);
    }

    // The names shown to users must be accepted as input and lead back to their own position in
    // the list, since that position is the key's number.
    for (int i = 0; i < warblo::keyNames().size(); ++i)
        EXPECT_EQ(warblo::parseKey(warblo::keyNames()[i]), i) << warblo::keyNames()[i];

    const auto parsed = warblo::parseArguments(
        juce::ArgumentList("warblo-transcribe", juce::StringArray{"in.wav", "-o", "a.mid", "--key", "Bb"}));
    ASSERT_EQ(parsed.status, ExitStatus::ok) << parsed.error;
    EXPECT_EQ(parsed.options.key, 10);
}

TEST(TranscriberArguments, LeavesParametersThatWereNotGivenToTheProcessor)
{
    // The options come before the input file here, which shows that their order is free.
    const auto parsed = warblo::parseArguments(
        juce::ArgumentList("warblo-transcribe", juce::StringArray{"-o", "a.mid", "b.wav"}));

    ASSERT_EQ(parsed.status, ExitStatus::ok) << parsed.error;
    // An empty optional means "not given", which differs from a value equal to the default: the
    // processor then keeps its own setting, and the default need not be repeated in the parser.
    EXPECT_FALSE(parsed.options.thresholdDb.has_value());
    EXPECT_FALSE(parsed.options.key.has_value());
    EXPECT_FALSE(parsed.options.compensation.has_value());
    EXPECT_FALSE(parsed.options.quiet);
    // A default File stands for "no CSV wanted".
    EXPECT_EQ(parsed.options.csv, juce::File());
}

struct BadArguments
{
    juce::StringArray arguments;
    // A part of the message, compared with contains, so the text around it may change without
    // breaking the case.
    const char* expectedInError;
};

void PrintTo(const BadArguments& c, std::ostream* os)
{
    *os << c.arguments.joinIntoString(" ");
}

// Derives from TestWithParam directly, as these cases stop at parsing and need no folder or audio.
class TranscriberBadArgumentsTest : public ::testing::TestWithParam<BadArguments>
{
};

TEST_P(TranscriberBadArgumentsTest, IsAUsageError)
{
    const auto parsed = warblo::parseArguments(juce::ArgumentList("warblo-transcribe", GetParam().arguments));

    EXPECT_EQ(parsed.status, ExitStatus::usage);
    EXPECT_TRUE(parsed.error.contains(GetParam().expectedInError)) << parsed.error;
    // The program prints the error as a single line after its own name, so the message must not
    // bring a line break of its own.
    EXPECT_FALSE(parsed.error.containsChar('\n'));
}

// The cases cover missing names, values outside a range, text that is not a number and unknown
// words. "nan" needs its own refusal: it can be read as a floating-point number, and since
// comparisons with it are false, a test for below the minimum or above the maximum would let it
// through. "--tempo --quiet" shows that an option standing where a number belongs is not skipped
// over.
INSTANTIATE_TEST_SUITE_P(
    Table, TranscriberBadArgumentsTest,
    ::testing::Values(
        BadArguments{{}, "no input file"}, BadArguments{{"in.wav"}, "no output file"},
        BadArguments{{"in.wav", "-o"}, "-o needs a file name"},
        BadArguments{{"in.wav", "-o", "a.mid", "b.wav"}, "more than one input"},
        BadArguments{{"in.wav", "-o", "a.mid", "--confidence", "2"}, "--confidence must be between 0 and 1"},
        BadArguments{{"in.wav", "-o", "a.mid", "--threshold", "-80"},
                     "--threshold must be between -72 and -12 dB"},
        BadArguments{{"in.wav", "-o", "a.mid", "--tempo=300"}, "--tempo must be between 40 and 240 BPM"},
        BadArguments{{"in.wav", "-o", "a.mid", "--release", "10"}, "--release must be between 20 and 300 ms"},
        BadArguments{{"in.wav", "-o", "a.mid", "--input-gain", "loud"}, "--input-gain needs a number"},
        BadArguments{{"in.wav", "-o", "a.mid", "--smoothing", "5ms"}, "--smoothing needs a number"},
        BadArguments{{"in.wav", "-o", "a.mid", "--stability", "nan"}, "--stability needs a number"},
        BadArguments{{"in.wav", "-o", "a.mid", "--stability"}, "--stability needs a number"},
        BadArguments{{"in.wav", "-o", "a.mid", "--tempo", "--quiet"}, "--tempo needs a number"},
        BadArguments{{"in.wav", "-o", "a.mid", "--bogus"}, "unknown option '--bogus'"},
        BadArguments{{"in.wav", "-o", "a.mid", "-x"}, "unknown option '-x'"},
        BadArguments{{"in.wav", "-o", "a.mid", "--key", "H"}, "unknown key 'H'"},
        BadArguments{{"in.wav", "-o", "a.mid", "--key", "Dbb"}, "unknown key 'Dbb'"},
        BadArguments{{"in.wav", "-o", "a.mid", "--key", "12"}, "unknown key '12'"},
        BadArguments{{"in.wav", "-o", "a.mid", "--key"}, "--key needs a value"},
        BadArguments{{"in.wav", "-o", "a.mid", "--compensation", "maybe"}, "--compensation needs on or off"},
        BadArguments{{"in.wav", "-o", "a.mid", "--compensation"}, "--compensation needs on or off"},
        BadArguments{{"in.wav", "-o", "a.mid", "--pitch-bend", "3"}, "--pitch-bend needs off, 2, 12 or 24"},
        BadArguments{{"in.wav", "-o", "a.mid", "--pitch-bend"}, "--pitch-bend needs off, 2, 12 or 24"},
        // A negative value is the option's value, and out of range here.
        BadArguments{{"in.wav", "-o", "a.mid", "--release", "-1"}, "--release must be between 20 and 300 ms"},
        BadArguments{{"in.wav", "-o", "a.mid", "--threshold", "-h"}, "--threshold needs a number"},
        BadArguments{{"in.wav", "-o", "a.mid", "--scale", "dorian"}, "unknown scale 'dorian'"},
        BadArguments{{"in.wav", "-o", "a.mid", "--csv"}, "--csv needs a file name"},
        BadArguments{{"in.wav", "-o", "a.mid", "--quiet=yes"}, "--quiet takes no value"}));

// Shapes that CLI11 alone would read otherwise (a short option with more attached, an empty value
// after '=', "--", a value for a flag), and the order of errors: the first argument at fault is named.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TranscriberBadArgumentsTest,
    ::testing::Values(
        BadArguments{{"in.wav", "-ofile"}, "unknown option '-ofile'"},
        BadArguments{{"in.wav", "-o=x"}, "unknown option '-o=x'"},
        BadArguments{{"in.wav", "-o", "a.mid", "-qh"}, "unknown option '-qh'"},
        BadArguments{{"in.wav", "--output=", "a.mid"}, "--output needs a file name"},
        BadArguments{{"in.wav", "-o", "a.mid", "--quiet=true"}, "--quiet takes no value"},
        BadArguments{{"in.wav", "-o", "a.mid", "--"}, "unknown option '--'"},
        BadArguments{{"-15", "-o", "a.mid"}, "unknown option '-15'"},
        BadArguments{{"in.wav", "--bogus", "5", "-o", "a.mid"}, "unknown option '--bogus'"},
        BadArguments{{"in.wav", "-o", "a.mid", "--bogus", "--confidence", "2"}, "unknown option '--bogus'"},
        BadArguments{{"in.wav", "b.wav", "--threshold", "-80"}, "more than one input file given"},
        BadArguments{{"in.wav", "-o", "a.mid", "--tempo", "300", "-ofile"},
                     "--tempo must be between 40 and 240 BPM"},
        BadArguments{{"-h", "in.wav", "--quiet=x"}, "--quiet takes no value"}));

// The help states every option with the processor's own range and default, and the exit codes.
TEST(TranscriberArguments, OptionTableMatchesTheProcessorsParameters)
{
    // A real processor supplies the expected values, so changing a parameter there without
    // changing the tool's table fails this test.
    WarbloProcessor processor;

    for (const auto& option : warblo::floatOptions())
    {
        SCOPED_TRACE(option.name);
        auto* parameter =
            dynamic_cast<juce::AudioParameterFloat*>(processor.parameters.getParameter(option.parameterId));
        // The cast gives null both for an unknown ID and for a parameter of another type. The
        // lines below use the pointer, so the test must stop here.
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(option.minimum, parameter->range.start);
        EXPECT_EQ(option.maximum, parameter->range.end);
        // The parameter reports its default as a normalised value, which is converted back to its
        // own unit. That conversion can round, so this comparison allows for it while the limits
        // above are compared exactly. The cast to the base class is needed because
        // AudioParameterFloat declares getDefaultValue private.
        EXPECT_FLOAT_EQ(option.defaultValue,
                        parameter->convertFrom0to1(
                            static_cast<juce::AudioProcessorParameter*>(parameter)->getDefaultValue()));
    }

    auto* key = dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter("key"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*>(processor.parameters.getParameter("scale"));
    ASSERT_NE(key, nullptr);
    ASSERT_NE(scale, nullptr);
    // The lists must agree in order as well as in text, because a key is passed on as a position
    // in the list.
    EXPECT_EQ(warblo::keyNames(), key->choices);
    // The sizes must agree before the loop reads both lists with the same index. The names are
    // compared without regard to case, unlike the keys.
    ASSERT_EQ(warblo::scaleNames().size(), scale->choices.size());

    for (int i = 0; i < scale->choices.size(); ++i)
        EXPECT_TRUE(warblo::scaleNames()[i].equalsIgnoreCase(scale->choices[i]));

    const auto help = warblo::helpText("warblo-transcribe");

    // Takes the names from the option table, so a number option added there but left out of the
    // help is noticed.
    for (const auto& option : warblo::floatOptions())
        EXPECT_TRUE(help.contains("--" + juce::String(option.name))) << option.name;

    for (const auto* text : {"--key", "--scale", "--compensation on|off", "--pitch-bend", "--csv", "--quiet",
                             "--output", "--help", "Exit status", "5  no notes detected", "Bb"})
        EXPECT_TRUE(help.contains(text)) << text;
}

//==============================================================================
// Every failure is one line with its own status, and leaves no output file behind.
struct FailureCase
{
    const char* name;
    ExitStatus expectedStatus;
    const char* expectedInError;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class TranscriberFailureTest : public TranscriberTest, public ::testing::WithParamInterface<FailureCase>
{
protected:
    // Builds the situation named by the case and returns its options.
    warblo::TranscribeOptions arrange(const juce::String& name)
    {
        // Starts from options that would succeed and then spoils one thing, so the failure can be
        // put down to the case's own fault.
        auto options =
            optionsFor(writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0));
        // A CSV file is requested in all cases, so that the test can also show that none is left
        // behind.
        options.csv = file("take.csv");

        if (name == "MissingInput")
            options.input = file("nothing-here.wav");
        else if (name == "InputIsAFolder")
            options.input = folder;
        else if (name == "TextFile")
        {
            // The name promises a WAV file, so the refusal has to come from looking at the
            // contents and not from the extension.
            options.input = file("notes.wav");
            options.input.replaceWithText("this is not audio\n");
        }
        else if (name == "EmptyFile")
        {
            // The file exists but has no bytes, which separates "cannot be read as audio" from
            // "not found".
            options.input = file("empty.flac");
            options.input.create();
        }
        else if (name == "RateTooLow")
            options.input = writeAudio(file("low.wav"), Format::wav, {heldNote(60.0, 4000.0)}, 4000.0);
        else if (name == "RateTooHigh")
            options.input = writeAudio(file("high.wav"), Format::wav, {heldNote(60.0, 400000.0)}, 400000.0);
        else if (name == "OutputFolderMissing")
            options.output = file("no-such-folder").getChildFile("take.mid");
        else if (name == "OutputIsAFolder")
            options.output = folder;
        else if (name == "CsvFolderMissing")
            options.csv = file("no-such-folder").getChildFile("take.csv");
        else if (name == "OutputIsTheInput")
            options.output = options.input;
        else if (name == "CsvIsTheOutput")
            options.csv = options.output;
        else if (name == "Silence")
            options.input =
                writeAudio(file("silence.wav"), Format::wav, {std::vector<float>(48000, 0.0f)}, 48000.0);
        else if (name == "NoVoice")
            options.input =
                writeAudio(file("noise.wav"), Format::wav, {wbl::signals::whiteNoise(48000, 0.3f)}, 48000.0);
        else
            ADD_FAILURE() << "unknown case " << name;

        return options;
    }
};

TEST_P(TranscriberFailureTest, ReportsAndWritesNothing)
{
    const auto& c = GetParam();
    // The arranging has to come before the listing, as it creates the input files. Taken the other
    // way round, those would count as files made by the run.
    const auto options = arrange(c.name);
    const auto before = filesInFolder();

    const auto report = warblo::transcribe(options);

    EXPECT_EQ(report.status, c.expectedStatus);
    EXPECT_TRUE(report.error.contains(c.expectedInError)) << report.error;
    EXPECT_FALSE(report.error.containsChar('\n'));
    // Comparing the whole listing also catches temporary files and a deleted input, which the two
    // checks below would miss.
    EXPECT_EQ(filesInFolder(), before) << "files were created or removed";
    // Matters most when the CSV cannot be written: the MIDI path is valid in that case, yet it
    // must not be left with a file from a run that failed.
    EXPECT_FALSE(file("take.mid").exists());
    EXPECT_FALSE(file("take.csv").exists());
}

// The status tells the causes apart: a file that cannot be used is badInput or badOutput, while
// naming one file for two roles is a mistake in the command and so a usage error. Noise gives the
// same result as silence, since it has level but no pitch.
INSTANTIATE_TEST_SUITE_P(
    Table, TranscriberFailureTest,
    ::testing::Values(FailureCase{"MissingInput", ExitStatus::badInput, "input file not found"},
                      FailureCase{"InputIsAFolder", ExitStatus::badInput, "is a folder"},
                      FailureCase{"TextFile", ExitStatus::badInput, "unsupported or unreadable audio format"},
                      FailureCase{"EmptyFile", ExitStatus::badInput,
                                  "unsupported or unreadable audio format"},
                      FailureCase{"RateTooLow", ExitStatus::badInput, "sample rate 4000 Hz"},
                      FailureCase{"RateTooHigh", ExitStatus::badInput, "sample rate 400000 Hz"},
                      FailureCase{"OutputFolderMissing", ExitStatus::badOutput, "folder does not exist"},
                      FailureCase{"OutputIsAFolder", ExitStatus::badOutput, "is a folder"},
                      FailureCase{"CsvFolderMissing", ExitStatus::badOutput, "cannot write CSV file"},
                      FailureCase{"OutputIsTheInput", ExitStatus::usage, "must not be the input"},
                      FailureCase{"CsvIsTheOutput", ExitStatus::usage, "must not be the MIDI file"},
                      FailureCase{"Silence", ExitStatus::noNotes, "no notes detected"},
                      FailureCase{"NoVoice", ExitStatus::noNotes, "no notes detected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriberTest, NoNotesLeavesAnExistingOutputUntouched)
{
    const auto input =
        writeAudio(file("silence.wav"), Format::wav, {std::vector<float>(24000, 0.0f)}, 48000.0);
    auto options = optionsFor(input);
    options.csv = file("take.csv");
    // The text is neither MIDI nor CSV, so any rewriting would show. These must succeed, or the
    // checks at the end would say nothing about the tool.
    ASSERT_TRUE(options.output.replaceWithText("an earlier take"));
    ASSERT_TRUE(options.csv.replaceWithText("an earlier list"));

    EXPECT_EQ(warblo::transcribe(options).status, ExitStatus::noNotes);

    EXPECT_EQ(options.output.loadFileAsString(), "an earlier take");
    EXPECT_EQ(options.csv.loadFileAsString(), "an earlier list");
}

TEST_F(TranscriberTest, ReportsProgressUpToTheWholeFile)
{
    const auto input = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    std::vector<double> fractions;
    warblo::TranscribeCallbacks callbacks;
    // The second argument is the length of the whole file, the same in all calls; progress is
    // carried by the fraction alone. The lambda refers to fractions, which outlives the
    // transcription.
    callbacks.progress = [&](double fraction, double seconds)
    {
        fractions.push_back(fraction);
        EXPECT_NEAR(seconds, melodySeconds, 1.0e-3);
    };

    ASSERT_EQ(warblo::transcribe(optionsFor(input), callbacks).status, ExitStatus::ok);

    ASSERT_GE(fractions.size(), 50u);
    // Whole percents from 0 to 100 make 101 values at most.
    EXPECT_LE(fractions.size(), 101u); // once per percent, not once per block
    // Equal neighbours pass this check; what it rules out is progress that moves backwards.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

//==============================================================================
// The program itself: exit statuses, the one-line messages and the summary.
struct ProgramCase
{
    const char* name;
    // The placeholders are needed because this table is built before any test runs, when the
    // test's folder and its files do not exist yet.
    juce::StringArray arguments; // "$IN" is the sung melody, "$SILENCE" a silent file, "$OUT" the MIDI file
    int expectedExitCode;
    const char* expectedInOutput;
    bool expectOutputFile;
};

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << c.name;
}

class TranscriberProgramTest : public TranscriberTest, public ::testing::WithParamInterface<ProgramCase>
{
};

TEST_P(TranscriberProgramTest, ExitsWithItsStatus)
{
    const auto& c = GetParam();
    const auto sung = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    // Both inputs are written for all cases, whether or not their arguments mention them. This one
    // is half a second of zeros.
    const auto silent =
        writeAudio(file("silence.wav"), Format::wav, {std::vector<float>(24000, 0.0f)}, 48000.0);

    juce::StringArray command;

    // Takes a copy of the argument and replaces the placeholders by full paths, so the program
    // finds its files whatever its working directory is. Arguments without a placeholder pass
    // through unchanged.
    for (auto argument : c.arguments)
        command.add(argument.replace("$IN", sung.getFullPathName())
                        .replace("$SILENCE", silent.getFullPathName())
                        .replace("$OUT", file("take.mid").getFullPathName()));

    const auto result = run(command);

    // An exit code has no meaning if the program did not end, so the test stops here and shows
    // what was printed up to then.
    ASSERT_TRUE(result.finished) << result.output;
    // A program ended by a signal has crashed, and that must not pass for an ordinary exit with
    // some status.
    EXPECT_EQ(result.signal, 0) << result.output;
    EXPECT_EQ(result.exitCode, c.expectedExitCode) << result.output;
    EXPECT_TRUE(result.output.contains(c.expectedInOutput)) << result.output;
    // Checked in both directions: success must leave the MIDI file, and help, errors and an input
    // without notes must not.
    EXPECT_EQ(file("take.mid").existsAsFile(), c.expectOutputFile);
}

// The exit codes are written as plain numbers because scripts depend on them: 0 for success and
// help, 2 for a usage error, 3 for an unusable input and 5 for no notes. "Wrote 4 notes" matches
// the melody's four pitches. With its shifted gain and threshold, "NegativeValues" leaves the
// count open and checks for "Wrote " alone.
INSTANTIATE_TEST_SUITE_P(
    Exits, TranscriberProgramTest,
    ::testing::Values(
        ProgramCase{"Success", {"$IN", "-o", "$OUT"}, 0, "Wrote 4 notes (", true},
        ProgramCase{"Help", {"--help"}, 0, "Exit status", false},
        ProgramCase{"BadOption",
                    {"$IN", "-o", "$OUT", "--confidence", "7"},
                    2,
                    "warblo-transcribe: --confidence must be between 0 and 1",
                    false},
        ProgramCase{"MissingInput", {"missing.wav", "-o", "$OUT"}, 3, "input file not found", false},
        ProgramCase{"NoNotes", {"$SILENCE", "-o", "$OUT"}, 5, "warblo-transcribe: no notes detected", false},
        // Negative values with a '1' in them once matched "-h" and printed the help.
        ProgramCase{"NegativeValues",
                    {"$IN", "-o", "$OUT", "--input-gain", "-2.1", "--threshold", "-41", "--smoothing", "10"},
                    0,
                    "Wrote ",
                    true},
        ProgramCase{"NegativeValueOutOfRange",
                    {"$IN", "-o", "$OUT", "--release", "-1"},
                    2,
                    "--release must be between 20 and 300 ms, got -1",
                    false},
        ProgramCase{
            "OptionAsValue", {"$IN", "-o", "$OUT", "--tempo", "-h"}, 2, "--tempo needs a number", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriberTest, QuietProgramPrintsNothing)
{
    const auto sung = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    juce::ChildProcess process;
    // Both output streams are captured, so an empty result proves that nothing went to the error
    // stream either.
    ASSERT_TRUE(process.start(juce::StringArray{WARBLO_TRANSCRIBE_EXECUTABLE, sung.getFullPathName(), "-q",
                                                "-o", file("take.mid").getFullPathName()},
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Reading comes before waiting: it continues until the program closes its output, and a
    // program with much to say could otherwise stall on a full pipe while the test waits for it to
    // end.
    EXPECT_EQ(process.readAllProcessOutput(), "");
    // The end of the output can come slightly before the end of the process, and the exit code is
    // settled only once the process has finished.
    ASSERT_TRUE(process.waitForProcessToFinish(hungRunMs));
    EXPECT_EQ(process.getExitCode(), 0u);
    EXPECT_TRUE(file("take.mid").existsAsFile());
}

} // namespace
