#include "ProcessorTestSupport.h"

using namespace warblo_test;
using Access = WarbloProcessorTestAccess;

namespace
{
using PreviewTest = ProcessorTest;

float peakOf(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude(0, buffer.getNumSamples());
}
} // namespace

TEST_F(PreviewTest, PhaseStepsFollowEqualTemperamentReducedIntoOneTurn)
{
    auto processor = std::make_unique<WarbloProcessor>();
    processor->prepareToPlay(48000.0, 512);
    EXPECT_DOUBLE_EQ(Access::phaseIncrement(*processor, 69), twoPi * 440.0 / 48000.0);
    EXPECT_DOUBLE_EQ(Access::phaseIncrement(*processor, 81), twoPi * 880.0 / 48000.0);

    processor->prepareToPlay(8000.0, 512);
    const double step127 = Access::phaseIncrement(*processor, 127);
    EXPECT_GE(step127, 0.0);
    EXPECT_LT(step127, twoPi);
    EXPECT_NEAR(step127, std::fmod(twoPi * 440.0 * std::pow(2.0, 58.0 / 12.0) / 8000.0, twoPi), 1e-12);
}

TEST_F(PreviewTest, HeldNoteRisesToFullLevelAndReleasesSmoothly)
{
    auto processor = std::make_unique<WarbloProcessor>();
    processor->prepareToPlay(48000.0, 512);
    Access::eventForVoice(*processor, 0x90, 69, 127);
    ASSERT_EQ(Access::activeVoiceCount(*processor), 1);

    for (int i = 0; i < 2400; ++i)
        Access::renderVoices(*processor);
    EXPECT_NEAR(Access::envelope(*processor, 69), 1.0f, 1e-4f);

    float peak = 0.0f;
    for (int i = 0; i < 480; ++i)
        peak = std::max(peak, std::abs(Access::renderVoices(*processor)));
    EXPECT_NEAR(peak, 0.1268f, 0.001f);

    // All Notes Off closes the gate; the level falls from where it was instead of cutting.
    Access::eventForVoice(*processor, 0xB0, 123, 0);
    EXPECT_FALSE(Access::gate(*processor, 69));
    const float before = Access::envelope(*processor, 69);
    Access::renderVoices(*processor);
    const float after = Access::envelope(*processor, 69);
    EXPECT_LT(after, before);
    EXPECT_GT(after, 0.99f * before);

    int samples = 0;
    while (Access::activeVoiceCount(*processor) > 0 && samples < 48000)
    {
        Access::renderVoices(*processor);
        ++samples;
    }
    EXPECT_EQ(Access::activeVoiceCount(*processor), 0);
    // 25 ms time constant down to 1e-5: about 11.5 time constants.
    EXPECT_NEAR(samples, 0.025 * 48000.0 * std::log(1e5), 48.0);
    EXPECT_EQ(Access::renderVoices(*processor), 0.0f);
}

TEST_F(PreviewTest, VoicesAreSharedPerPitchAndClearedAtOnce)
{
    auto processor = std::make_unique<WarbloProcessor>();
    processor->prepareToPlay(48000.0, 512);

    Access::eventForVoice(*processor, 0x80, 50, 0); // nothing is listed yet
    EXPECT_EQ(Access::activeVoiceCount(*processor), 0);
    EXPECT_EQ(Access::renderVoices(*processor), 0.0f);

    Access::eventForVoice(*processor, 0x90, 60, 100);
    Access::eventForVoice(*processor, 0x95, 60, 100); // another channel, same voice
    Access::eventForVoice(*processor, 0x90, 64, 100);
    Access::eventForVoice(*processor, 0xE0, 0, 64); // bends do nothing
    EXPECT_EQ(Access::activeVoiceCount(*processor), 2);
    for (int i = 0; i < 100; ++i)
        Access::renderVoices(*processor);
    const float level = Access::envelope(*processor, 60);

    Access::eventForVoice(*processor, 0x90, 60, 0); // note-on with velocity 0 releases
    EXPECT_FALSE(Access::gate(*processor, 60));
    Access::eventForVoice(*processor, 0x90, 60, 127); // retrigger keeps the envelope
    EXPECT_TRUE(Access::gate(*processor, 60));
    EXPECT_EQ(Access::envelope(*processor, 60), level);
    EXPECT_EQ(Access::activeVoiceCount(*processor), 2);

    Access::eventForVoice(*processor, 0xB0, 7, 0); // other controllers do nothing
    EXPECT_TRUE(Access::gate(*processor, 64));
    Access::eventForVoice(*processor, 0xB0, 120, 0);
    EXPECT_FALSE(Access::gate(*processor, 64));

    Access::clearVoices(*processor);
    EXPECT_EQ(Access::activeVoiceCount(*processor), 0);
    EXPECT_EQ(Access::envelope(*processor, 60), 0.0f);
    EXPECT_EQ(Access::renderVoices(*processor), 0.0f);
}

TEST_F(PreviewTest, LiveNotesSoundOnlyWithPreviewOn)
{
    for (const bool preview : {true, false})
    {
        SCOPED_TRACE(preview);
        Host host;
        host.setParameter("preview", preview ? 1.0f : 0.0f);
        bool anySound = false;
        bool sawNote = false;
        for (int i = 0; i < 30; ++i)
        {
            const auto events = host.sing(512, 220.0);
            sawNote = sawNote || !noteOns(events).empty();
            const float peak = peakOf(host.buffer);
            if (!preview)
            {
                ASSERT_EQ(peak, 0.0f) << "block " << i;
            }
            anySound = anySound || peak > 0.01f;
        }
        EXPECT_TRUE(sawNote);
        EXPECT_EQ(anySound, preview);
    }
}

TEST_F(PreviewTest, TakePlaybackIsHeardOnEveryOutputChannel)
{
    Host host;
    restoreTake(*host.processor, {{69, 1.0, 0.0, 0.5}}, 1.0);
    host.processor->setPlaying(true);
    host.silence(4096);
    EXPECT_GT(peakOf(host.buffer), 0.1f);
    for (int i = 0; i < host.buffer.getNumSamples(); ++i)
        ASSERT_EQ(host.buffer.getSample(0, i), host.buffer.getSample(1, i));

    // Stopping cuts the instrument at once.
    host.processor->setPlaying(false);
    host.silence(512);
    EXPECT_EQ(peakOf(host.buffer), 0.0f);
}
