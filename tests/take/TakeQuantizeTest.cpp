// Quantizing a take: where each note's start goes on each grid and strength, how lengths give way to
// the next note without a note vanishing, how bends follow their note, and the rules every quantized
// take keeps on random takes.
#include "TakeQuantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using warblo::QuantizeGrid;
using warblo::QuantizeSettings;
using warblo::TakeBend;
using warblo::TakeNote;
using warblo::TakeSnapshot;

namespace
{
// Beats are quarter notes, so 120 a minute is two beats a second. The 0.02 beat floor in the
// random test is worked out from this value and must change with it.
constexpr double tempo = 120.0; // 10 ms is 0.02 beats

// Start and length are in beats. The pitch comes last here, although TakeNote takes it first, so
// that most cases can leave it out.
TakeNote note(double start, double length, int pitch = 60)
{
    return {pitch, 0.8f, start, length};
}

// Where a note should land, in beats. Pitch and velocity have no place here because the test
// compares them with the sung note.
struct Placement
{
    double start, length;
};

// One row of the table. `expected` pairs with `sung` by index, so both lists need the same length,
// and neither may be empty because the test reads the last note.
struct QuantizeCase
{
    const char* name;
    QuantizeGrid grid;
    double strength;
    std::vector<TakeNote> sung;
    std::vector<Placement> expected;
};

const std::vector<QuantizeCase> cases{
    {"on the grid stays",
     QuantizeGrid::sixteenth,
     1.0,
     {note(0.25, 0.2), note(1.0, 0.5)},
     {{0.25, 0.2}, {1.0, 0.5}}},
    {"nearest line, earlier or later",
     QuantizeGrid::sixteenth,
     1.0,
     {note(0.3, 0.1), note(0.7, 0.2)},
     {{0.25, 0.1}, {0.75, 0.2}}},
    {"half-way goes to the later line", QuantizeGrid::sixteenth, 1.0, {note(0.125, 0.1)}, {{0.25, 0.1}}},
    {"strength 50 % goes half the way",
     QuantizeGrid::sixteenth,
     0.5,
     {note(0.3, 0.1), note(0.7, 0.2)},
     {{0.275, 0.1}, {0.725, 0.2}}},
    {"strength 0 % leaves every note",
     QuantizeGrid::sixteenth,
     0.0,
     {note(0.3, 0.1), note(0.7, 0.2)},
     {{0.3, 0.1}, {0.7, 0.2}}},
    {"off leaves every note", QuantizeGrid::off, 1.0, {note(0.3, 0.1)}, {{0.3, 0.1}}},
    {"quarter notes", QuantizeGrid::quarter, 1.0, {note(1.4, 0.2), note(2.6, 0.3)}, {{1.0, 0.2}, {3.0, 0.3}}},
    {"thirty-second notes", QuantizeGrid::thirtySecond, 1.0, {note(0.19, 0.05)}, {{0.25, 0.05}}},
    {"eighth triplets",
     QuantizeGrid::eighthTriplet,
     1.0,
     {note(0.3, 0.2), note(0.75, 0.1)},
     {{1.0 / 3.0, 0.2}, {2.0 / 3.0, 0.1}}},
    {"sixteenth triplets",
     QuantizeGrid::sixteenthTriplet,
     1.0,
     {note(0.1, 0.05), note(0.45, 0.05)},
     {{1.0 / 6.0, 0.05}, {0.5, 0.05}}},
    {"a note pushed into the next is shortened",
     QuantizeGrid::eighth,
     1.0,
     {note(0.8, 0.55), note(1.3, 0.3)},
     {{1.0, 0.5}, {1.5, 0.3}}},
    {"two notes on one line: the later takes the next",
     QuantizeGrid::quarter,
     1.0,
     {note(1.0, 0.1), note(1.1, 0.3, 62), note(2.2, 0.3)},
     {{1.0, 0.1}, {2.0, 0.3}, {3.0, 0.3}}},
    {"a very short note is kept as sung",
     QuantizeGrid::sixteenth,
     1.0,
     {note(0.97, 0.01), note(1.02, 0.5)},
     {{1.0, 0.01}, {1.25, 0.5}}},
    {"crowded notes at partial strength: the later is pulled toward the next line",
     QuantizeGrid::quarter,
     0.9,
     {note(0.9, 0.3), note(1.0, 0.2, 64)},
     {{0.99, 0.3}, {1.9, 0.2}}},
};
} // namespace

TEST(TakeQuantize, EachCaseLandsWhereItShould)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Sized beforehand because quantizeNotes gets only a raw pointer to write its results
        // through, one for each sung note.
        std::vector<TakeNote> out(c.sung.size());
        const QuantizeSettings settings{c.grid, c.strength};
        const double end = warblo::quantizeNotes(c.sung.data(), static_cast<int>(c.sung.size()), tempo,
                                                 settings, out.data());
        // A fatal check, since the loop below indexes `expected` by the output's size.
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(out[i].startBeat, c.expected[i].start, 1e-12);
            EXPECT_NEAR(out[i].lengthBeats, c.expected[i].length, 1e-12);
            // Also shows that notes keep their order: the row with pitch 62 between two 60s would
            // fail if neighbours were swapped.
            EXPECT_EQ(out[i].pitch, c.sung[i].pitch);
            EXPECT_EQ(out[i].velocity, c.sung[i].velocity);
        }
        EXPECT_NEAR(end, out.back().startBeat + out.back().lengthBeats, 1e-12);
    }
}

TEST(TakeQuantize, SettingsWithoutEffectCopyTheTakeBitForBit)
{
    TakeSnapshot sung;
    sung.notes = {note(0.3000001, 0.1), note(0.7, 0.2)};
    sung.lengthBeats = 2.0;
    sung.tempo = 97.0;
    // Two separate ways to have no effect: no grid at full strength, and a real grid at strength
    // 0. The comparisons below are exact, so even a rounding error in the last bit fails.
    for (const QuantizeSettings settings :
         {QuantizeSettings{QuantizeGrid::off, 1.0}, QuantizeSettings{QuantizeGrid::sixteenth, 0.0}})
    {
        const auto out = warblo::quantizedTake(sung, settings);
        ASSERT_EQ(out.notes.size(), sung.notes.size());
        for (size_t i = 0; i < out.notes.size(); ++i)
        {
            EXPECT_EQ(out.notes[i].startBeat, sung.notes[i].startBeat);
            EXPECT_EQ(out.notes[i].lengthBeats, sung.notes[i].lengthBeats);
        }
        EXPECT_EQ(out.lengthBeats, sung.lengthBeats);
    }
}

TEST(TakeQuantize, BendsMoveWithTheirNoteAndThoseCutOffAreDropped)
{
    TakeSnapshot sung;
    sung.tempo = tempo;
    // The first note is sung up to 2.1. Moved to 1.0 it would last until 2.5, but the second note
    // moves from 2.2 to 2.0 and cuts it to one beat. The bend at 1.7 would land on 2.1, past that
    // cut.
    sung.notes = {note(0.6, 1.5), note(2.2, 0.5, 62)};
    sung.bends = {{0.6, 8192}, {1.5, 9000}, {1.7, 9500}, {2.2, 8192}, {2.4, 7000}};
    sung.bendRange = 2;
    sung.lengthBeats = 2.7;

    const auto out = warblo::quantizedTake(sung, {QuantizeGrid::quarter, 1.0});

    ASSERT_EQ(out.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(out.notes[0].startBeat, 1.0);
    EXPECT_DOUBLE_EQ(out.notes[0].lengthBeats, 1.0); // shortened to where the next note starts
    EXPECT_DOUBLE_EQ(out.notes[1].startBeat, 2.0);

    // The first note's bends move 0.4 later; the one that would sound in the second note is dropped.
    // The second note's move 0.2 earlier.
    const std::vector<TakeBend> expected{{1.0, 8192}, {1.9, 9000}, {2.0, 8192}, {2.2, 7000}};
    ASSERT_EQ(out.bends.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(out.bends[i].beat, expected[i].beat, 1e-12) << i;
        EXPECT_EQ(out.bends[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(out.bendRange, 2);
}

TEST(TakeQuantize, TakeLengthGrowsToHoldANoteMovedPastItsEnd)
{
    TakeSnapshot sung;
    sung.notes = {note(3.8, 0.15)};
    sung.lengthBeats = 3.95;
    const auto out = warblo::quantizedTake(sung, {QuantizeGrid::quarter, 1.0});
    EXPECT_DOUBLE_EQ(out.notes[0].startBeat, 4.0);
    // The moved note ends at 4.0 + 0.15, beyond the sung length of 3.95.
    EXPECT_DOUBLE_EQ(out.lengthBeats, 4.15);
}

// Random takes of sung-like notes on every grid at full strength: every start on a line, the notes in
// order without overlap, none lost, none shorter than 10 ms unless sung so.
TEST(TakeQuantize, RandomTakesKeepEveryRuleAtFullStrength)
{
    // The seed fixes the generator's sequence, but standard libraries may turn it into different
    // real numbers. The test therefore checks rules that hold for any take and spells out no
    // placements.
    std::mt19937 random(23);
    std::uniform_real_distribution<double> gap(0.0, 0.6), length(0.005, 1.2);
    for (const auto grid :
         {QuantizeGrid::quarter, QuantizeGrid::eighth, QuantizeGrid::sixteenth, QuantizeGrid::thirtySecond,
          QuantizeGrid::eighthTriplet, QuantizeGrid::sixteenthTriplet})
    {
        for (int take = 0; take < 20; ++take)
        {
            std::vector<TakeNote> sung;
            double at = gap(random);
            for (int i = 0; i < 60; ++i)
            {
                const double l = length(random);
                sung.push_back(note(at, l, 50 + i % 20));
                // The gap is drawn even when it is multiplied by zero. Every third note then ends
                // exactly where the next one starts.
                at += l + gap(random) * (i % 3 == 0 ? 0.0 : 1.0); // some notes touch the next
            }
            std::vector<TakeNote> out(sung.size());
            warblo::quantizeNotes(sung.data(), static_cast<int>(sung.size()), tempo, {grid, 1.0}, out.data());

            const double g = warblo::gridBeats(grid);
            for (size_t i = 0; i < out.size(); ++i)
            {
                // The start counted in grid steps must be a whole number. The tolerance is needed
                // because triplet steps such as 1/3 have no exact binary value.
                const double lines = out[i].startBeat / g;
                ASSERT_NEAR(lines, std::round(lines), 1e-9) << "note " << i;
                // A note sung at 0.005 beats must keep all of it, while one sung at 1.2 may be cut
                // down to 0.02 but no further.
                ASSERT_GE(out[i].lengthBeats, std::min(sung[i].lengthBeats, 0.02) - 1e-12) << "note " << i;
                ASSERT_LE(out[i].lengthBeats, sung[i].lengthBeats) << "note " << i;
                if (i + 1 < out.size())
                {
                    // As every length is above zero, this also proves that starts strictly
                    // increase, so no two notes share a line.
                    ASSERT_LE(out[i].startBeat + out[i].lengthBeats, out[i + 1].startBeat + 1e-12)
                        << "note " << i;
                }
            }
        }
    }
}

TEST(TakeQuantize, ParameterValuesBecomeSettings)
{
    const auto settings = warblo::quantizeSettingsFrom(3.0f, 50.0f);
    EXPECT_EQ(settings.grid, QuantizeGrid::sixteenth);
    EXPECT_DOUBLE_EQ(settings.strength, 0.5);

    // NaN fails every ordered comparison, so limiting a value to a range need not catch it. The
    // expected fallback is no grid at full strength.
    const auto broken = warblo::quantizeSettingsFrom(std::nanf(""), std::nanf(""));
    EXPECT_EQ(broken.grid, QuantizeGrid::off);
    EXPECT_DOUBLE_EQ(broken.strength, 1.0);

    // Values above the range are limited: 40 still gives a valid grid, and 300 % counts as 100 %.
    EXPECT_EQ(warblo::quantizeSettingsFrom(40.0f, 300.0f).grid, QuantizeGrid::sixteenthTriplet);
    EXPECT_DOUBLE_EQ(warblo::quantizeSettingsFrom(40.0f, 300.0f).strength, 1.0);

    // sameAs compares the effect, not the fields: no grid and strength 0 both leave the notes
    // alone. The extra parentheses keep the macro from splitting its argument at the comma inside
    // the braces.
    EXPECT_TRUE((QuantizeSettings{QuantizeGrid::off, 0.3}.sameAs({QuantizeGrid::eighth, 0.0})));
    EXPECT_FALSE((QuantizeSettings{QuantizeGrid::eighth, 0.3}.sameAs({QuantizeGrid::eighth, 0.4})));
}
