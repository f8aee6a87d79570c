// Telling a take's key: melodies in several keys and modes with a known answer, the weighting by
// duration, and the takes that must give no key (too few notes, a chromatic run).
#include "KeyDetection.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using warblo::TakeNote;

namespace
{
// (MIDI pitch, beats) one after the other.
std::vector<TakeNote> melody(const std::vector<std::pair<int, double>>& tune, int transpose = 0)
{
    std::vector<TakeNote> notes;
    double at = 0.0;
    for (const auto& [pitch, beats] : tune)
    {
        notes.push_back({pitch + transpose, 0.8f, at, beats * 0.9});
        at += beats;
    }
    return notes;
}

// "Twinkle, twinkle" in C major.
const std::vector<std::pair<int, double>> twinkle{{60, 1}, {60, 1}, {67, 1}, {67, 1}, {69, 1},
                                                  {69, 1}, {67, 2}, {65, 1}, {65, 1}, {64, 1},
                                                  {64, 1}, {62, 1}, {62, 1}, {60, 2}};
// A line in A natural minor that leans on its tonic and fifth.
const std::vector<std::pair<int, double>> aMinorLine{{57, 1}, {60, 1}, {64, 1}, {69, 2}, {67, 1},
                                                     {65, 1}, {64, 2}, {62, 1}, {60, 1}, {59, 1},
                                                     {57, 3}, {64, 1}, {57, 2}};

std::vector<std::pair<int, double>> chromaticRun(bool andBack)
{
    std::vector<std::pair<int, double>> run;
    for (int p = 60; p < 72; ++p)
        run.push_back({p, 0.5});
    if (andBack)
        for (int p = 72; p >= 60; --p)
            run.push_back({p, 0.5});
    return run;
}
} // namespace

TEST(KeyDetection, MelodiesInSeveralKeysAndModes)
{
    const struct
    {
        std::vector<TakeNote> notes;
        const char* expected;
    } cases[] = {
        {melody(twinkle), "C major"},        {melody(twinkle, 2), "D major"},
        {melody(twinkle, 6), "F# major"},    {melody(twinkle, -2), "A# major"},
        {melody(aMinorLine), "A minor"},     {melody(aMinorLine, 2), "B minor"},
        {melody(aMinorLine, -5), "E minor"}, {melody(aMinorLine, 6), "D# minor"},
    };
    for (const auto& c : cases)
    {
        const auto key = warblo::detectKey(c.notes);
        EXPECT_TRUE(key.found) << c.expected;
        EXPECT_EQ(warblo::keyText(key), c.expected);
        EXPECT_GT(key.fit, 0.5) << c.expected;
    }
}

TEST(KeyDetection, LongNotesWeighMoreThanManyShortOnes)
{
    // Long notes of C major (with F) among quick ones of G major (with F#): by duration the F# is a
    // passing glitch and the key is C major; counted note by note, F# outweighs F and it is G major.
    const std::vector<std::pair<int, double>> longC{{60, 3}, {64, 3}, {67, 3}, {65, 2}, {62, 1}, {60, 3}};
    std::vector<std::pair<int, double>> mixed = longC, evenlyTimed;
    for (int p : {67, 71, 74, 66, 69, 66, 71, 67, 74, 66, 69, 67})
        mixed.push_back({p, 0.1});
    for (const auto& [pitch, beats] : mixed)
        evenlyTimed.push_back({pitch, 1.0});

    EXPECT_EQ(warblo::keyText(warblo::detectKey(melody(mixed))), "C major");
    EXPECT_EQ(warblo::keyText(warblo::detectKey(melody(evenlyTimed))), "G major");
}

// Of keys that all hold the melody, the one whose profile fits wins: a pentatonic tune on D
// (D E F# A B) is held by D, G and A major alike, and leans on D and A.
TEST(KeyDetection, AmongScalesThatHoldTheTuneItsProfileDecides)
{
    const auto key = warblo::detectKey(
        melody({{62, 2}, {64, 1}, {66, 1}, {69, 2}, {71, 1}, {69, 1}, {66, 1}, {64, 1}, {62, 3}}));
    EXPECT_EQ(warblo::keyText(key), "D major");
}

// A key that leaves a sung pitch out loses to one that holds it, even where the first one's profile
// fits better: C# major's notes with its tonic rarely sung resemble F# major, which has no B#.
TEST(KeyDetection, TheKeyHoldsEverySungPitch)
{
    const auto key = warblo::detectKey(melody(
        {{66, 2}, {68, 1}, {70, 1}, {66, 2}, {72, 1}, {73, 1}, {68, 2}, {65, 1}, {63, 1}, {66, 2}, {72, 1}}));
    ASSERT_TRUE(key.found);
    EXPECT_EQ(warblo::keyText(key), "C# major"); // or A# minor, the same notes
}

TEST(KeyDetection, NoKeyFromTooFewNotesOrAChromaticRun)
{
    const struct
    {
        const char* name;
        std::vector<TakeNote> notes;
    } cases[] = {
        {"no notes", {}},
        {"one note", melody({{62, 4}})},
        {"four notes of a clear scale", melody({{60, 1}, {64, 1}, {67, 1}, {60, 2}})},
        {"a chromatic run", melody(chromaticRun(false))},
        {"a chromatic run up and back", melody(chromaticRun(true))},
    };
    for (const auto& c : cases)
    {
        const auto key = warblo::detectKey(c.notes);
        EXPECT_FALSE(key.found) << c.name;
        EXPECT_EQ(warblo::keyText(key), "") << c.name;
    }
}
