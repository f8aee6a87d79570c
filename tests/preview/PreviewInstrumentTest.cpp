// The preview instrument on its own: tables, envelopes and voice bookkeeping, without a processor.
#include "PreviewInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

class PreviewInstrumentTest : public ::testing::Test
{
protected:
    PreviewInstrumentTest() { preview.prepare(48000.0); }

    void play(int status, int data1, int data2)
    {
        wbl::MidiEvent e;
        e.status = static_cast<uint8_t>(status);
        e.data1 = static_cast<uint8_t>(data1);
        e.data2 = static_cast<uint8_t>(data2);
        preview.handleEvent(e);
    }

    warblo::PreviewInstrument preview;
};
} // namespace

TEST_F(PreviewInstrumentTest, PhaseStepsFollowEqualTemperamentReducedIntoOneTurn)
{
    EXPECT_DOUBLE_EQ(preview.phaseStep(69), twoPi * 440.0 / 48000.0);
    EXPECT_DOUBLE_EQ(preview.phaseStep(81), twoPi * 880.0 / 48000.0);

    preview.prepare(8000.0);
    const double step127 = preview.phaseStep(127);
    EXPECT_GE(step127, 0.0);
    EXPECT_LT(step127, twoPi);
    EXPECT_NEAR(step127, std::fmod(twoPi * 440.0 * std::pow(2.0, 58.0 / 12.0) / 8000.0, twoPi), 1e-12);
}

TEST_F(PreviewInstrumentTest, HeldNoteRisesToFullLevelAndReleasesSmoothly)
{
    play(0x90, 69, 127);
    ASSERT_EQ(preview.activeVoiceCount(), 1);

    for (int i = 0; i < 2400; ++i)
        preview.render();
    EXPECT_NEAR(preview.envelope(69), 1.0f, 1e-4f);

    float peak = 0.0f;
    for (int i = 0; i < 480; ++i)
        peak = std::max(peak, std::abs(preview.render()));
    EXPECT_NEAR(peak, 0.1268f, 0.001f);

    // All Notes Off closes the gate; the level falls from where it was instead of cutting.
    play(0xB0, 123, 0);
    EXPECT_FALSE(preview.gate(69));
    const float before = preview.envelope(69);
    preview.render();
    const float after = preview.envelope(69);
    EXPECT_LT(after, before);
    EXPECT_GT(after, 0.99f * before);

    int samples = 0;
    while (preview.activeVoiceCount() > 0 && samples < 48000)
    {
        preview.render();
        ++samples;
    }
    EXPECT_EQ(preview.activeVoiceCount(), 0);
    // 25 ms time constant down to 1e-5: about 11.5 time constants.
    EXPECT_NEAR(samples, 0.025 * 48000.0 * std::log(1e5), 48.0);
    EXPECT_EQ(preview.render(), 0.0f);
}

TEST_F(PreviewInstrumentTest, VoicesAreSharedPerPitchAndClearedAtOnce)
{

    play(0x80, 50, 0); // nothing is listed yet
    EXPECT_EQ(preview.activeVoiceCount(), 0);
    EXPECT_EQ(preview.render(), 0.0f);

    play(0x90, 60, 100);
    play(0x95, 60, 100); // another channel, same voice
    play(0x90, 64, 100);
    play(0xE0, 0, 64); // bends do nothing
    EXPECT_EQ(preview.activeVoiceCount(), 2);
    for (int i = 0; i < 100; ++i)
        preview.render();
    const float level = preview.envelope(60);

    play(0x90, 60, 0); // note-on with velocity 0 releases
    EXPECT_FALSE(preview.gate(60));
    play(0x90, 60, 127); // retrigger keeps the envelope
    EXPECT_TRUE(preview.gate(60));
    EXPECT_EQ(preview.envelope(60), level);
    EXPECT_EQ(preview.activeVoiceCount(), 2);

    play(0xB0, 7, 0); // other controllers do nothing
    EXPECT_TRUE(preview.gate(64));
    play(0xB0, 120, 0);
    EXPECT_FALSE(preview.gate(64));

    preview.clear();
    EXPECT_EQ(preview.activeVoiceCount(), 0);
    EXPECT_EQ(preview.envelope(60), 0.0f);
    EXPECT_EQ(preview.render(), 0.0f);
}
