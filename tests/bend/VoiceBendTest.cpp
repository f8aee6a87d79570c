// The live bend's rules on events and analyses made by hand: the formula, centring around notes,
// at most one message per analysis and none when the value stays, and turning it off.
#include "VoiceBend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using warblo::VoiceBend;

namespace
{
int valueOf(const wbl::MidiEvent& e)
{
    return e.data1 | (e.data2 << 7);
}

bool isBend(const wbl::MidiEvent& e)
{
    return (e.status & 0xF0) == 0xE0;
}

struct BendRun
{
    VoiceBend bend;
    wbl::MidiEventBuffer events, out;
    wbl::AnalysisPitches analyses;

    explicit BendRun(int range)
    {
        bend.prepare(256.0 / 48000.0);
        bend.setRange(range);
    }

    void process()
    {
        bend.process(events, analyses, out);
        events.clear();
        analyses.clear();
    }
};
} // namespace

TEST(VoiceBendTest, ValueFollowsTheFormulaRoundedAndClamped)
{
    struct Case
    {
        double semitones;
        int range;
        int expected;
    };
    const Case cases[] = {{0.0, 2, 8192},    {1.0, 2, 12288}, {-1.0, 2, 4096},  {2.0, 2, 16383},
                          {-2.0, 2, 0},      {-5.0, 2, 0},    {5.0, 12, 11605}, {0.5, 12, 8533},
                          {-0.25, 24, 8107}, {NAN, 2, 8192},  {1.0, 0, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(VoiceBend::valueFor(c.semitones, c.range), c.expected)
            << c.semitones << " semitones at " << c.range;
}

// Centred before the first note-on, then one bend per analysis only while the value changes, none for
// unvoiced analyses; centred once after the note-off; a note change centres once between the notes.
TEST(VoiceBendTest, CentresAroundNotesAndSendsOnlyChanges)
{
    BendRun run(2);
    run.events.append(10, 0x90, 60, 100);
    run.analyses.add(10, 60.3f); // the note-on's own analysis only starts the smoother
    run.analyses.add(20, 60.3f);
    run.analyses.add(30, 60.3f);
    run.analyses.add(40, -1.0f);
    run.process();

    ASSERT_GE(run.out.count, 3);
    EXPECT_TRUE(isBend(run.out.events[0]));
    EXPECT_EQ(valueOf(run.out.events[0]), 8192);
    EXPECT_EQ(run.out.events[1].status, 0x90);
    int perAnalysis = 0;
    for (int i = 2; i < run.out.count; ++i)
    {
        EXPECT_TRUE(isBend(run.out.events[i]));
        EXPECT_NE(valueOf(run.out.events[i]), valueOf(run.out.events[i - 1]));
        EXPECT_LT(run.out.events[i].sampleOffset, 40);
        ++perAnalysis;
    }
    EXPECT_LE(perAnalysis, 2);
    EXPECT_EQ(valueOf(run.out.events[run.out.count - 1]), VoiceBend::valueFor(60.3 - 60.0, 2));

    // Steady analyses: nothing more to send.
    for (int k = 0; k < 4; ++k)
        run.analyses.add(10 * k, 60.3f);
    run.process();
    EXPECT_EQ(run.out.count, 0);

    // A note change: off, one centring, on; then the last note-off centres again.
    run.events.append(5, 0x80, 60, 0);
    run.events.append(5, 0x90, 62, 100);
    run.analyses.add(5, 61.8f);
    run.analyses.add(15, 61.8f);
    run.events.append(25, 0x80, 62, 0);
    run.analyses.add(35, 61.8f);
    run.process();
    std::vector<std::pair<int, int>> kinds; // status kind, value or note
    for (int i = 0; i < run.out.count; ++i)
    {
        const auto& e = run.out.events[i];
        kinds.emplace_back(e.status & 0xF0, isBend(e) ? valueOf(e) : static_cast<int>(e.data1));
    }
    const std::vector<std::pair<int, int>> expected{
        {0x80, 60}, {0xE0, 8192}, {0x90, 62}, {0xE0, VoiceBend::valueFor(-0.2, 2)}, {0x80, 62}, {0xE0, 8192}};
    EXPECT_EQ(kinds, expected);
}

// Turning bend off mid-note centres it once, then sends nothing; off from the start sends nothing.
TEST(VoiceBendTest, OffCentresOnceThenStaysSilent)
{
    BendRun run(12);
    run.events.append(0, 0x90, 60, 100);
    run.analyses.add(0, 61.0f);
    run.analyses.add(10, 61.0f);
    run.process();
    ASSERT_NE(valueOf(run.out.events[run.out.count - 1]), 8192);

    run.bend.setRange(0);
    EXPECT_TRUE(run.bend.isActive());
    run.analyses.add(0, 61.5f);
    run.process();
    ASSERT_EQ(run.out.count, 1);
    EXPECT_EQ(valueOf(run.out.events[0]), 8192);
    EXPECT_FALSE(run.bend.isActive());

    BendRun off(0);
    EXPECT_FALSE(off.bend.isActive());
}
