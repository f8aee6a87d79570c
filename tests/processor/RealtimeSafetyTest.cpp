// Fails when the audio path allocates or frees memory: every global operator new and delete is
// counted while a guard is armed around processBlock calls.
#include "CountingAllocator.h"
#include "ProcessorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace warblo_test;

namespace
{
// Counts what the guarded calls allocate and free.
class AllocationGuard
{
public:
    AllocationGuard() { counting_allocator::arm(); }
    ~AllocationGuard() { counting_allocator::disarm(); }
    int allocated() const { return counting_allocator::allocations.load(); }
    int freed() const { return counting_allocator::deallocations.load(); }
};

class RealtimeSafetyTest : public ProcessorTest
{
protected:
    // Runs blocks with the guard armed only around processBlock; the input is prepared outside.
    void runGuarded(Host& host, int blocks, double frequency, double amplitude = 0.1414)
    {
        auto& buffer = host.buffer;
        host.sine.frequency = frequency;
        host.sine.amplitude = amplitude;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.setSize(host.numChannels, host.blockSize, false, false, true);
            for (int i = 0; i < host.blockSize; ++i)
            {
                const float v = amplitude > 0.0 ? host.sine.next(host.sampleRate) : 0.0f;
                for (int c = 0; c < host.numChannels; ++c)
                    buffer.setSample(c, i, v);
            }
            int allocated = 0, freed = 0;
            {
                AllocationGuard guard;
                host.processor->processBlock(buffer, host.midi);
                allocated = guard.allocated();
                freed = guard.freed();
            }
            ASSERT_EQ(allocated, 0) << "block " << b;
            ASSERT_EQ(freed, 0) << "block " << b;
            host.clock += host.blockSize;
        }
    }
};
} // namespace

TEST_F(RealtimeSafetyTest, GuardNoticesAnAllocation)
{
    int allocated = 0, freed = 0;
    {
        AllocationGuard guard;
        auto* p = new std::vector<int>(100);
        delete p;
        allocated = guard.allocated();
        freed = guard.freed();
    }
    EXPECT_EQ(allocated, 2);
    EXPECT_EQ(freed, 2);
}

TEST_F(RealtimeSafetyTest, RecordingAndSingingAllocateNothing)
{
    Host host;
    host.processor->startRecording();
    runGuarded(host, 20, 220.0);
    runGuarded(host, 10, 0.0, 0.0);
    runGuarded(host, 20, 329.63);
    host.processor->stopRecording();
    runGuarded(host, 4, 0.0, 0.0);
    EXPECT_EQ(host.processor->snapshot().notes.size(), 2u);
}

TEST_F(RealtimeSafetyTest, PlaybackWithPreviewVoicesAllocatesNothing)
{
    Host host;
    std::vector<TakeNote> notes;
    for (int i = 0; i < 64; ++i)
        notes.push_back({40 + i, 0.7, i * 0.05, 1.0}); // many voices sound at once
    restoreTake(*host.processor, notes, 5.0);
    host.processor->setPlaying(true);
    runGuarded(host, 300, 220.0); // also applies the restore and runs to the take's end
    EXPECT_FALSE(host.processor->snapshot().playing);
    EXPECT_EQ(host.processor->snapshot().positionBeats, 5.0);
}

TEST_F(RealtimeSafetyTest, ApplyingARestoreAndOverflowingAllocateNothing)
{
    constexpr int blockSize = 13 * 2048;
    Host host(48000.0, blockSize);
    std::vector<TakeNote> notes;
    for (int i = 0; i < 2600; ++i)
        notes.push_back({48 + i % 24, 0.6, i * 10 / 24000.0, 4 / 24000.0});
    restoreTake(*host.processor, notes, 26010 / 24000.0);
    host.processor->setPlaying(true);
    runGuarded(host, 2, 220.0);
    EXPECT_TRUE(host.processor->snapshot().overflow);

    // A chunk of more than 512 events: 600 short notes in its first 400 samples, ten after one
    // another on each of 60 pitches (a restored take never overlaps notes of one pitch).
    std::vector<TakeNote> dense;
    for (int i = 0; i < 600; ++i)
        dense.push_back({30 + i % 60, 0.5, (i / 60) * 40 / 24000.0, 20 / 24000.0});
    Host small;
    restoreTake(*small.processor, dense, 1.0);
    small.processor->setPlaying(true);
    runGuarded(small, 4, 220.0);
    const auto take = small.processor->snapshot();
    EXPECT_TRUE(take.overflow);
    EXPECT_FALSE(take.playing);
}

TEST_F(RealtimeSafetyTest, RequestsAndCommandsAllocateNothing)
{
    Host host;
    host.processor->startRecording();
    runGuarded(host, 20, 220.0);
    host.processor->clearTake();
    runGuarded(host, 2, 220.0);
    host.processor->reset();
    runGuarded(host, 2, 220.0);
    host.processor->startRecording();
    runGuarded(host, 20, 220.0);
    host.processor->stopRecording();
    host.processor->setPlaying(true);
    runGuarded(host, 10, 220.0);
    host.processor->setPlaying(false);
    runGuarded(host, 2, 220.0);
}

TEST_F(RealtimeSafetyTest, BypassAllocatesNothing)
{
    Host host;
    host.processor->startRecording();
    runGuarded(host, 20, 220.0); // a sung note sounds and is being recorded
    for (int b = 0; b < 3; ++b)  // the bypass's first block stops everything, the others pass audio
    {
        int allocated = 0, freed = 0;
        {
            AllocationGuard guard;
            host.processor->processBlockBypassed(host.buffer, host.midi);
            allocated = guard.allocated();
            freed = guard.freed();
        }
        ASSERT_EQ(allocated, 0) << "bypassed block " << b;
        ASSERT_EQ(freed, 0) << "bypassed block " << b;
    }
    EXPECT_FALSE(host.processor->snapshot().recording);
    runGuarded(host, 4, 220.0); // the reset on return
}

TEST_F(RealtimeSafetyTest, RecordingARefinedTakeAndApplyingItAllocateNothing)
{
    Host host;
    host.setParameter("refine", 1.0f);
    host.processor->startRecording();
    runGuarded(host, 20, 220.0);
    runGuarded(host, 10, 0.0, 0.0);
    runGuarded(host, 20, 329.63);
    host.processor->stopRecording();
    runGuarded(host, 2, 0.0, 0.0); // refining runs on its own thread meanwhile
    ASSERT_TRUE(host.processor->waitForRefinement(60000));
    runGuarded(host, 2, 0.0, 0.0); // puts the refined notes in place
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.refining);
    EXPECT_EQ(take.notes.size(), 2u);
}

// With pitch bend on, the voice's bends, the take's bend record and their playback through the
// preview instrument stay off the heap too.
TEST_F(RealtimeSafetyTest, PitchBendLiveRecordedAndPlayedAllocatesNothing)
{
    Host host;
    host.setParameter("bendRange", 2.0f); // ±12
    host.processor->startRecording();
    // A slide in steps of a block, up and down a semitone, so that every analysis bends.
    for (int step = 0; step < 60; ++step)
        runGuarded(host, 1, 220.0 * std::pow(2.0, std::sin(step * 0.6) / 12.0));
    runGuarded(host, 10, 0.0, 0.0);
    host.processor->stopRecording();
    runGuarded(host, 4, 0.0, 0.0);
    const auto take = host.processor->snapshot();
    ASSERT_FALSE(take.notes.empty());
    ASSERT_GT(take.bends.size(), 20u);

    host.processor->startPlayback();
    runGuarded(host, 80, 0.0, 0.0);
}

// Quantized playback makes its copy of the notes in the audio thread: at the play command, when the
// settings change while it plays, and with the bends of a take moving with their notes.
TEST_F(RealtimeSafetyTest, QuantizedPlaybackAndItsChangesAllocateNothing)
{
    Host host;
    host.setParameter("bendRange", 2.0f);
    host.processor->startRecording();
    for (int step = 0; step < 80; ++step) // four notes, a whole tone apart, that bend a little
        runGuarded(host, 1, 220.0 * std::pow(2.0, ((step / 20) * 2 + std::sin(step * 0.6) * 0.3) / 12.0));
    runGuarded(host, 10, 0.0, 0.0);
    host.processor->stopRecording();
    runGuarded(host, 4, 0.0, 0.0);
    ASSERT_GT(host.processor->snapshot().notes.size(), 2u);
    ASSERT_FALSE(host.processor->snapshot().bends.empty());

    host.setParameter("quantize", 3.0f); // 1/16
    host.processor->startPlayback();
    runGuarded(host, 20, 0.0, 0.0);
    for (const float strength : {50.0f, 0.0f, 100.0f})
    {
        host.setParameter("quantizeStrength", strength);
        runGuarded(host, 5, 0.0, 0.0);
    }
    host.setParameter("quantize", 5.0f); // 1/8 triplet
    runGuarded(host, 60, 0.0, 0.0);
}

// Undo hands the kept take over the way a restore does: the block that applies it stays off the heap,
// whatever replaced the take.
TEST_F(RealtimeSafetyTest, UndoingAReplacementAllocatesNothing)
{
    const std::vector<TakeNote> kept{{64, 0.5, 0.0, 1.0}, {67, 0.6, 1.0, 0.5}};
    const std::pair<const char*, std::function<void(Host&)>> replacements[] = {
        {"record", [](Host& h) { h.processor->startRecording(); }},
        {"new take", [](Host& h) { h.processor->clearTake(); }},
        {"restore",
         [](Host& h) {
             restoreTake(*h.processor, {{72, 0.5, 0.0, 1.0}}, 1.0);
         }},
    };
    for (const auto& [name, replace] : replacements)
    {
        SCOPED_TRACE(name);
        Host host;
        restoreTake(*host.processor, kept, 2.0);
        runGuarded(host, 2, 220.0);
        replace(host);
        runGuarded(host, 20, 330.0);
        ASSERT_TRUE(host.processor->undoTake());
        runGuarded(host, 4, 220.0);
        const auto take = host.processor->snapshot();
        ASSERT_EQ(take.notes.size(), 2u);
        EXPECT_EQ(take.notes[0].pitch, 64);
        EXPECT_EQ(take.notes[1].pitch, 67);
        EXPECT_FALSE(take.recording);
    }
}

// A take read again after a note setting changed, and a recording brought in from a file, reach the
// audio thread the way a refined or restored take does: the blocks that apply them stay off the heap.
TEST_F(RealtimeSafetyTest, ReReadAndImportedTakesAllocateNothingWhenApplied)
{
    Host host;
    host.setParameter("refine", 1.0f);
    host.processor->startRecording();
    runGuarded(host, 40, 220.0);
    runGuarded(host, 10, 0.0, 0.0);
    host.processor->stopRecording();
    runGuarded(host, 2, 0.0, 0.0);
    ASSERT_TRUE(host.processor->waitForRefinement(60000));
    runGuarded(host, 2, 0.0, 0.0);
    ASSERT_EQ(host.processor->snapshot().notes.size(), 1u);
    ASSERT_EQ(host.processor->snapshot().notes[0].pitch, 57);

    host.setParameter("key", 1.0f); // C# major has no A
    host.setParameter("scale", 1.0f);
    ASSERT_TRUE(host.processor->waitForRefinement(60000));
    runGuarded(host, 2, 0.0, 0.0);
    ASSERT_EQ(host.processor->snapshot().notes.size(), 1u);
    EXPECT_NE(host.processor->snapshot().notes[0].pitch, 57);

    const juce::TemporaryFile wav(".wav");
    {
        juce::AudioBuffer<float> audio(1, 48000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(0, i,
                            i > 4800 && i < 40000 ? 0.3f * static_cast<float>(std::sin(i * 0.0288)) : 0.0f);
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            new juce::FileOutputStream(wav.getFile()), 48000.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    }
    ASSERT_TRUE(host.processor->importRecording(wav.getFile())) << host.processor->importProblem();
    ASSERT_TRUE(host.processor->waitForRefinement(60000));
    ASSERT_EQ(host.processor->importStatus().phase, warblo::RecordingImport::Phase::finished)
        << host.processor->importProblem();
    runGuarded(host, 2, 0.0, 0.0);
    EXPECT_EQ(host.processor->snapshot().notes.size(), 1u);
}
