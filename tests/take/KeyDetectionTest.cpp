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
    // Long notes of C major among quick ones of D major: by duration C major, by count D major.
    const std::vector<std::pair<int, double>> longC{{60, 3}, {64, 3}, {67, 3}, {65, 2}, {62, 1}, {60, 3}};
    std::vector<std::pair<int, double>> mixed = longC, evenlyTimed;
    for (int p : {62, 66, 69, 74, 66, 69, 73, 62, 66, 69, 73, 74})
        mixed.push_back({p, 0.1});
    for (const auto& [pitch, beats] : mixed)
        evenlyTimed.push_back({pitch, 1.0});

    EXPECT_EQ(warblo::keyText(warblo::detectKey(melody(mixed))), "C major");
    EXPECT_EQ(warblo::keyText(warblo::detectKey(melody(evenlyTimed))), "D major");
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
