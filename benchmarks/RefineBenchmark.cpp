// Cost of refining a take offline: a five-minute sung take at 48 kHz and at 16 kHz (the rate a
// recorder keeps for refinement). The targets are under 2 s per five-minute take and under 1.5 s
// of CPU per audio minute.

#include "OfflineNoteTracker.h"
#include "Signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Phrases of notes, leaps, repeats and rests, repeated to five minutes.
std::vector<float> fiveMinuteTake(double sampleRate)
{
    namespace sig = wbl::signals;
    const std::vector<sig::SungNote> phrase = {
        {57.0, 0.5}, {-1.0, 0.2}, {60.0, 0.4},  {62.0, 0.4}, {64.0, 0.8}, {-1.0, 0.3}, {69.0, 0.6},
        {67.0, 0.4}, {65.0, 0.4}, {64.0, 0.6},  {-1.0, 0.4}, {52.0, 0.7}, {55.0, 0.5}, {57.0, 1.0},
        {-1.0, 0.1}, {57.0, 0.3}, {-1.0, 0.05}, {57.0, 0.3}, {-1.0, 0.8},
    };
    const auto once = sig::sungPhrase(phrase, sampleRate, 0.3f);
    std::vector<float> take;
    const auto length = static_cast<size_t>(300.0 * sampleRate);
    while (take.size() < length)
        take.insert(take.end(), once.begin(), once.end());
    take.resize(length);
    return take;
}

void refineFiveMinutes(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto take = fiveMinuteTake(rate);
    wbl::OfflineNoteTracker tracker;
    size_t notes = 0;
    for (auto _ : state)
    {
        const auto result = tracker.analyse(take.data(), take.size(), rate, {});
        notes = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["audio_minutes"] = 5.0;
}
BENCHMARK(refineFiveMinutes)->Arg(48000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

BENCHMARK_MAIN();
