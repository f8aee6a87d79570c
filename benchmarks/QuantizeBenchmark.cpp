// What quantizing a full take costs: the audio thread makes the quantized copy of the notes when
// playback starts and whenever the take or the settings change while it plays.
#include "TakeQuantize.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void quantizeFullTake(benchmark::State& state)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> gap(0.02, 0.6);
    std::vector<warblo::TakeNote> sung(warblo::maxTakeNotes), out(sung.size());
    double at = 0.0;
    for (auto& note : sung)
    {
        note = {60, 0.8f, at, gap(random)};
        at += note.lengthBeats + gap(random);
    }
    const warblo::QuantizeSettings settings{warblo::QuantizeGrid::sixteenth, 0.8};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            warblo::quantizeNotes(sung.data(), static_cast<int>(sung.size()), 120.0, settings, out.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(quantizeFullTake)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
