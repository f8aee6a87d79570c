// Times the processor the way a host drives it: processBlock at 48 kHz in blocks of 512 with the
// preview instrument sounding, a long sung-like recording of a few minutes, and the same singing
// brought in from a file.
#include "WarbloProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double twoPi = 6.283185307179586476925286766559;

juce::MemoryBlock blobWithChordTake()
{
    // Four-note chords every half beat, each held for two beats: about sixteen voices sound at once.
    auto processor = std::make_unique<WarbloProcessor>();
    auto state = processor->parameters.copyState();
    juce::ValueTree take("Take");
    take.setProperty("lengthBeats", 64.0, nullptr);
    take.setProperty("tempo", 120.0, nullptr);
    take.setProperty("overflow", false, nullptr);
    for (int step = 0; step < 124; ++step)
        for (int voice = 0; voice < 4; ++voice)
        {
            juce::ValueTree note("Note");
            note.setProperty("pitch", 48 + (step * 5 + voice * 4) % 36, nullptr);
            note.setProperty("velocity", 0.8, nullptr);
            note.setProperty("startBeat", step * 0.5, nullptr);
            note.setProperty("lengthBeats", 2.0, nullptr);
            take.appendChild(note, nullptr);
        }
    state.appendChild(take, nullptr);
    juce::MemoryBlock blob;
    juce::MemoryOutputStream stream(blob, false);
    state.writeToStream(stream);
    stream.flush();
    return blob;
}

// A voice-like source: a melody of sung notes with vibrato, breaths between phrases and a little
// second harmonic, in stereo with a quieter right channel.
class Singer
{
public:
    void render(juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const long noteIndex = sample / noteSamples;
            const long inNote = sample % noteSamples;
            const bool breath = (noteIndex % 8) == 7 || inNote > noteSamples - 2400;
            const int degree[] = {0, 2, 4, 5, 7, 9, 7, 4, 2, 0, -3, -1};
            const double note = 57.0 + degree[noteIndex % 12];
            const double vibrato = 0.25 * std::sin(twoPi * 5.5 * static_cast<double>(sample) / sampleRate);
            const double frequency = 440.0 * std::pow(2.0, (note + vibrato - 69.0) / 12.0);
            phase += twoPi * frequency / sampleRate;
            if (phase >= twoPi)
                phase -= twoPi;
            const float v =
                breath ? 0.0f : static_cast<float>(0.15 * std::sin(phase) + 0.04 * std::sin(2.0 * phase));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, 0.5f * v);
            ++sample;
        }
    }

private:
    static constexpr long noteSamples = 14400; // 300 ms
    long sample = 0;
    double phase = 0.0;
};

void setBendChoice(WarbloProcessor& processor, int choice)
{
    auto* parameter = processor.parameters.getParameter("bendRange");
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(choice)));
}

void BM_ProcessBlockWithPreview(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = std::make_unique<WarbloProcessor>();
    processor->prepareToPlay(sampleRate, blockSize);
    const auto blob = blobWithChordTake();
    processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    Singer singer;
    processor->setPlaying(true);

    for (auto _ : state)
    {
        state.PauseTiming();
        singer.render(buffer);
        if (!processor->snapshot().playing)
            processor->setPlaying(true); // loop the take so the voices keep sounding
        state.ResumeTiming();
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBlockWithPreview)->Unit(benchmark::kMicrosecond);

// The everyday case: a singer heard live through the preview instrument (one voice at a time) and
// monitored on the output; the argument is the "Pitch bend" choice (0 off, 1 ±2 semitones).
void BM_ProcessBlockSinging(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = std::make_unique<WarbloProcessor>();
    processor->parameters.getParameter("monitor")->setValueNotifyingHost(1.0f);
    setBendChoice(*processor, static_cast<int>(state.range(0)));
    processor->prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    Singer singer;

    for (auto _ : state)
    {
        state.PauseTiming();
        singer.render(buffer);
        state.ResumeTiming();
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBlockSinging)->ArgName("bend")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LongSungRecording(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int totalBlocks = static_cast<int>(state.range(0) * static_cast<long>(sampleRate) / blockSize);

    // The whole performance is rendered first, so only the processor is timed.
    juce::AudioBuffer<float> performance(2, totalBlocks * blockSize);
    {
        juce::AudioBuffer<float> block(2, blockSize);
        Singer singer;
        for (int b = 0; b < totalBlocks; ++b)
        {
            singer.render(block);
            for (int c = 0; c < 2; ++c)
                performance.copyFrom(c, b * blockSize, block, c, 0, blockSize);
        }
    }

    size_t notes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<WarbloProcessor>();
        setBendChoice(*processor, static_cast<int>(state.range(1)));
        processor->prepareToPlay(sampleRate, blockSize);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize(64 * 1024);
        processor->startRecording();
        state.ResumeTiming();

        for (int b = 0; b < totalBlocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, performance, c, b * blockSize, blockSize);
            processor->processBlock(buffer, midi);
        }
        processor->stopRecording();
        processor->processBlock(buffer, midi);

        state.PauseTiming();
        notes = processor->snapshot().notes.size();
        state.ResumeTiming();
    }
    state.counters["samples_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * totalBlocks * blockSize, benchmark::Counter::kIsRate);
    state.counters["notes"] = static_cast<double>(notes);
}
// Three minutes of singing, with pitch bend off and at ±2 semitones.
BENCHMARK(BM_LongSungRecording)
    ->ArgNames({"seconds", "bend"})
    ->Args({180, 0})
    ->Args({180, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A recording of three minutes of singing brought in from a WAV file, from importRecording until its
// notes are the take: reading, the channel choice, 16 kHz storage and the offline tracker.
void BM_ImportRecording(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int totalBlocks = static_cast<int>(state.range(0) * static_cast<long>(sampleRate) / blockSize);
    const juce::TemporaryFile wav(".wav");
    {
        juce::AudioBuffer<float> block(2, blockSize);
        Singer singer;
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            new juce::FileOutputStream(wav.getFile()), sampleRate, 2, 16, {}, 0));
        for (int b = 0; b < totalBlocks && writer != nullptr; ++b)
        {
            singer.render(block);
            writer->writeFromAudioSampleBuffer(block, 0, blockSize);
        }
    }

    size_t notes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<WarbloProcessor>();
        processor->prepareToPlay(sampleRate, blockSize);
        state.ResumeTiming();

        if (!processor->importRecording(wav.getFile()) || !processor->waitForRefinement(600000))
            state.SkipWithError("the recording was not read");

        state.PauseTiming();
        notes = processor->snapshot().notes.size();
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_ImportRecording)->ArgName("seconds")->Arg(180)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
