// Throughput of the voice-to-MIDI engine on one core, in input samples per second.
// The target is 1000x real time at 48 kHz, i.e. at least 48 M samples/s for MidiEngine::process.
// The detector-only cases show how much of that time the pitch analysis takes.

#include "MidiEngine.h"
#include "PitchEngine.h"
#include "Signals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// About eight seconds of singing: notes, a leap, legato steps and rests, at a moderate level.
const std::vector<float>& sungSignal()
{
    static const std::vector<float> signal = []
    {
        namespace sig = wbl::signals;
        const std::vector<sig::SungNote> phrase = {
            {57.0, 0.5}, {-1.0, 0.2}, {60.0, 0.4}, {62.0, 0.4}, {64.0, 0.8},
            {-1.0, 0.3}, {69.0, 0.6}, {67.0, 0.4}, {65.0, 0.4}, {64.0, 0.6},
            {-1.0, 0.4}, {52.0, 0.7}, {55.0, 0.5}, {57.0, 1.0}, {-1.0, 0.4},
        };
        auto s = sig::sungPhrase(phrase, sampleRate, 0.4f);
        s.resize(s.size() / blockSize * blockSize);
        return s;
    }();
    return signal;
}

wbl::MidiParameters processorSettings()
{
    wbl::MidiParameters p;
    p.confidence = 0.7f;
    p.lowestNote = 0;
    p.highestNote = 127;
    return p;
}

// The whole engine as the processor drives it: one mono channel, 512-sample blocks.
void BM_MidiEngineSung(benchmark::State& state)
{
    const auto& signal = sungSignal();
    auto engine = std::make_unique<wbl::MidiEngine>();
    auto out = std::make_unique<wbl::MidiEventBuffer>();
    engine->prepare(sampleRate, blockSize);
    engine->setParameters(processorSettings());

    size_t position = 0;
    int64_t events = 0;
    for (auto _ : state)
    {
        const float* channels[1] = {signal.data() + position};
        engine->setParameters(processorSettings()); // as the processor does before every call
        engine->process(channels, 1, blockSize, *out);
        events += out->count;
        benchmark::DoNotOptimize(out->count);
        position = (position + blockSize) % signal.size();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSize / sampleRate, benchmark::Counter::kIsRate);
    // Events per second of audio, to show the engine was really tracking notes.
    state.counters["eventsPerAudioSecond"] =
        static_cast<double>(events) * sampleRate / (static_cast<double>(state.iterations()) * blockSize);
}
BENCHMARK(BM_MidiEngineSung);

// The whole engine on silence: the detector's energy gate skips the difference function.
void BM_MidiEngineSilence(benchmark::State& state)
{
    const std::vector<float> silence(blockSize, 0.0f);
    auto engine = std::make_unique<wbl::MidiEngine>();
    auto out = std::make_unique<wbl::MidiEventBuffer>();
    engine->prepare(sampleRate, blockSize);
    engine->setParameters(processorSettings());
    for (auto _ : state)
    {
        const float* channels[1] = {silence.data()};
        engine->process(channels, 1, blockSize, *out);
        benchmark::DoNotOptimize(out->count);
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSize / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiEngineSilence);

// The detector alone on the same signal in 512-sample blocks.
void BM_PitchEngineSung(benchmark::State& state)
{
    const auto& signal = sungSignal();
    auto detector = std::make_unique<wbl::PitchEngine>();
    detector->prepare(sampleRate, blockSize);
    size_t position = 0;
    for (auto _ : state)
    {
        const float* channels[1] = {signal.data() + position};
        detector->process(channels, 1, blockSize);
        benchmark::DoNotOptimize(detector->detectedPitch);
        position = (position + blockSize) % signal.size();
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(BM_PitchEngineSung);

} // namespace

BENCHMARK_MAIN();
