/*
 * Checks when the preview instrument can be heard, by measuring the output left in the host's
 * buffer after a block.
 */
#include "ProcessorTestSupport.h"

using namespace warblo_test;

namespace
{
using PreviewTest = ProcessorTest;

// Largest absolute sample over all channels, so one sounding channel is enough to raise it.
float peakOf(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude(0, buffer.getNumSamples());
}
} // namespace

// The buffer carries the sung input into the block, so an exact 0 with preview off also shows that
// the voice itself isn't passed through. Requiring a detected note keeps that silence from passing
// merely because nothing was tracked.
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
    // The half-beat note lasts 12000 samples at 120 BPM and 48 kHz, so it still sounds after 4096;
    // the buffer then holds just the last 512.
    host.silence(4096);
    EXPECT_GT(peakOf(host.buffer), 0.1f);
    for (int i = 0; i < host.buffer.getNumSamples(); ++i)
        ASSERT_EQ(host.buffer.getSample(0, i), host.buffer.getSample(1, i));

    // Stopping cuts the instrument at once.
    host.processor->setPlaying(false);
    host.silence(512);
    EXPECT_EQ(peakOf(host.buffer), 0.0f);
}
