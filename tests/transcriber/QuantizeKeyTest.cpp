// warblo-transcribe's --quantize, --quantize-strength and --key auto: the files they write, the line
// --key auto prints, and how their arguments are read.

#include "TranscriberFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{

using namespace transcriber_test;
using warblo::ExitStatus;

// Note-on ticks, and whether any note ends after the next one starts.
struct NoteTicks
{
    // In ticks and in track order, held as doubles because that is how JUCE stores time stamps.
    std::vector<double> starts;
    bool overlap = false;
};

// Unlike readMidi, this leaves the time stamps in ticks, so grid positions can be compared
// exactly. The track is copied because updateMatchedPairs changes the sequence, and note ends
// cannot be looked up until it has run.
NoteTicks noteTicks(const juce::File& file)
{
    NoteTicks result;
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    EXPECT_TRUE(midi.readFrom(in));
    juce::MidiMessageSequence track(*midi.getTrack(0));
    track.updateMatchedPairs();
    // Below any tick, so a first note at tick 0 is not counted as an overlap.
    double lastEnd = -1.0;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& message = track.getEventPointer(i)->message;
        if (!message.isNoteOn())
            continue;
        // Touching is allowed: after a note ending at tick 480, a start at 480 is fine and one at
        // 479 overlaps. The flag stays set once raised.
        result.overlap = result.overlap || message.getTimeStamp() < lastEnd;
        result.starts.push_back(message.getTimeStamp());
        lastEnd = track.getTimeOfMatchingKeyUp(i);
    }
    return result;
}

class QuantizeKeyTest : public TranscriberTest
{
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        input = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    }

    // Runs the transcriber as the command line would, with the live tracker's take unless the
    // arguments ask otherwise. Each call overwrites take.mid.
    NoteTicks transcribed(const juce::StringArray& arguments)
    {
        const auto report = warblo::transcribe(parsedOptions(input, arguments));
        EXPECT_EQ(report.status, ExitStatus::ok) << report.error;
        return noteTicks(file("take.mid"));
    }

    // Reads whatever the latest run left in take.mid, so a result to be compared later must be
    // saved before the next call to transcribed().
    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock data;
        EXPECT_TRUE(file("take.mid").loadFileAsData(data));
        return data;
    }

    juce::File input;
};

// Every grid at full strength: each start on a line of it, no note lost, none overlapping.
TEST_F(QuantizeKeyTest, EveryNoteStartsOnTheGridAtFullStrength)
{
    // Ticks per grid step at 960 to the quarter note. A triplet step is a third of the next longer
    // plain value: 1/8t is 960 / 3 = 320 and 1/16t is 480 / 3 = 160.
    const struct
    {
        const char* grid;
        double ticks;
    } grids[] = {{"1/4", 960}, {"1/8", 480}, {"1/16", 240}, {"1/32", 120}, {"1/8t", 320}, {"1/16t", 160}};

    for (const auto& g : grids)
    {
        SCOPED_TRACE(g.grid);
        const auto notes = transcribed({"--quantize", g.grid});
        ASSERT_EQ(notes.starts.size(), melody.size());
        EXPECT_FALSE(notes.overlap);
        // Whole ticks are exact in a double, so the remainder can be compared with zero without a
        // tolerance.
        for (const double start : notes.starts)
            EXPECT_EQ(std::fmod(start, g.ticks), 0.0) << start;
    }
}

TEST_F(QuantizeKeyTest, StrengthMovesStartsPartWayAndZeroChangesNoByte)
{
    const auto sung = transcribed({});
    const auto unquantized = bytes();

    // The returned notes are ignored, since the file itself is compared: strength 0 and grid off
    // must both give the very bytes of a run without the option.
    transcribed({"--quantize", "1/16", "--quantize-strength", "0"});
    EXPECT_EQ(bytes(), unquantized);
    transcribed({"--quantize", "off"});
    EXPECT_EQ(bytes(), unquantized);

    const auto half = transcribed({"--quantize", "1/4", "--quantize-strength", "50"});
    ASSERT_EQ(half.starts.size(), sung.starts.size());
    for (size_t i = 0; i < sung.starts.size(); ++i)
    {
        // The nearest quarter line to the unquantized start. A start at tick 1100 has its line at
        // 960, and half strength leaves it at 960 + 0.5 * 140 = 1030.
        const double line = std::round(sung.starts[i] / 960.0) * 960.0;
        EXPECT_NEAR(half.starts[i], line + 0.5 * (sung.starts[i] - line), 1.0) << i; // a tick of rounding
    }
}

// A line in D major, sung: ten notes with short rests.
std::vector<float> dMajorLine()
{
    // A pitch of -1 is a rest. The D at each end lasts 0.7 s, twice as long as the notes between;
    // B minor uses the same seven notes, so the pitches alone would not single out D major.
    std::vector<wbl::signals::SungNote> phrase{{-1.0, 0.2}};
    for (const int pitch : {62, 66, 69, 74, 73, 71, 69, 66, 64, 62})
    {
        phrase.push_back({static_cast<double>(pitch), pitch == 62 ? 0.7 : 0.35});
        phrase.push_back({-1.0, 0.12});
    }
    return wbl::signals::sungPhrase(phrase, 48000.0, 0.5f);
}

// Goes through the real program because the printed lines are what is tested. Its standard error
// is captured too, so exactly two lines means there was no warning either.
TEST_F(QuantizeKeyTest, KeyAutoPrintsTheKeyAndSnapsWithIt)
{
    const auto line = writeAudio(file("line.wav"), Format::wav, {dMajorLine()}, 48000.0);
    const auto result =
        run({line.getFullPathName(), "-o", file("take.mid").getFullPathName(), "--key", "auto"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    juce::StringArray lines;
    lines.addLines(result.output);
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 2) << result.output;
    EXPECT_EQ(lines[0], "Key: D major");
    EXPECT_TRUE(lines[1].startsWith("Wrote ")) << lines[1];

    // Pitch classes counted from C: D, E, F sharp, G, A, B and C sharp. A sung 74 gives 74 % 12 =
    // 2, a D.
    const std::set<int> dMajor{2, 4, 6, 7, 9, 11, 1};
    const auto midi = readMidi(file("take.mid"));
    // Fewer than the ten sung notes are accepted, as the pitches matter here, but an empty or
    // nearly empty take cannot pass the loop below.
    ASSERT_GE(midi.notes.size(), 8u);
    for (const auto& note : midi.notes)
        EXPECT_EQ(dMajor.count(note.pitch % 12), 1u) << note.pitch;

    const auto quiet =
        run({line.getFullPathName(), "-o", file("take.mid").getFullPathName(), "--key", "auto", "-q"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output, "");
}

TEST_F(QuantizeKeyTest, KeyAutoOnTooFewNotesSaysSoAndSnapsNothing)
{
    const auto held = writeAudio(file("held.wav"), Format::wav, {heldNote(61.0, 48000.0)}, 48000.0);
    const auto options = parsedOptions(held, {"--key", "auto"});
    const auto report = warblo::transcribe(options);
    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    // A key asked for but not found is still reported, with found false; an empty optional is a
    // different case. The assertion has to stop the test because the value is dereferenced next.
    ASSERT_TRUE(report.key.has_value());
    EXPECT_FALSE(report.key->found);
    EXPECT_EQ(warblo::keyLine(*report.key), "Key: none (not enough notes to tell the key)");
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0].pitch, 61); // C# stays: nothing snapped it into C major
}

// Needs no fixture: parsing succeeds for these names although no such files are made.
TEST(QuantizeKeyArguments, ReadsGridsStrengthAndAutoKey)
{
    const auto parse = [](const juce::StringArray& extra)
    {
        // Input and output come first so that the only thing wrong with a refused case is the
        // argument under test.
        juce::StringArray all{"in.wav", "-o", "a.mid"};
        all.addArray(extra);
        return warblo::parseArguments(juce::ArgumentList("warblo-transcribe", all));
    };

    const char* grids[] = {"off", "1/4", "1/8", "1/16", "1/32", "1/8t", "1/16t"};
    // The option's value is the position in this list, so the order matters: 1/16 must parse as 3.
    // Upper case turns 1/8t into 1/8T, which must be read the same way.
    for (int i = 0; i < 7; ++i)
    {
        const auto parsed = parse({"--quantize", juce::String(grids[i]).toUpperCase()});
        ASSERT_EQ(parsed.status, ExitStatus::ok) << parsed.error;
        EXPECT_EQ(parsed.options.quantize, i);
    }

    // Covers both ways of giving a value, after an equals sign and as the next argument.
    const auto strength = parse({"--quantize=1/16", "--quantize-strength", "35"});
    ASSERT_EQ(strength.status, ExitStatus::ok) << strength.error;
    EXPECT_EQ(strength.options.quantizeStrength, 35.0f);

    const auto autoKey = parse({"--key", "Auto"});
    ASSERT_EQ(autoKey.status, ExitStatus::ok) << autoKey.error;
    EXPECT_TRUE(autoKey.options.autoKey);
    // Automatic detection is a flag of its own, and the fixed key stays unset.
    EXPECT_FALSE(autoKey.options.key.has_value());

    // Refusals: a grid not in the list, a value missing at the end of the line, a strength above
    // 100, and a scale given although auto finds the scale itself.
    const struct
    {
        juce::StringArray arguments;
        const char* expectedInError;
    } bad[] = {
        {{"--quantize", "1/6"}, "--quantize needs one of off, 1/4, 1/8, 1/16, 1/32, 1/8t, 1/16t, got '1/6'"},
        {{"--quantize"}, "--quantize needs one of"},
        {{"--quantize-strength", "120"}, "--quantize-strength must be between 0 and 100 %"},
        {{"--key", "auto", "--scale", "major"}, "--scale cannot go with --key auto"},
    };
    for (const auto& c : bad)
    {
        const auto parsed = parse(c.arguments);
        EXPECT_EQ(parsed.status, ExitStatus::usage) << c.expectedInError;
        EXPECT_TRUE(parsed.error.contains(c.expectedInError)) << parsed.error;
    }

    const auto help = warblo::helpText("warblo-transcribe");
    for (const auto* text : {"--quantize GRID", "--quantize-strength PERCENT", "auto tells key and scale"})
        EXPECT_TRUE(help.contains(text)) << text;
}

} // namespace
