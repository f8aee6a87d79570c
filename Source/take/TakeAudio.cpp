/*
 * Brings incoming audio to 16 kHz and keeps it in a table of blocks that one thread fills while
 * others read. A sample goes through lowPassed(), is interpolated in write() and ends in store().
 * supplyBlocks() has to run ahead of write(), because store() allocates nothing and marks the take
 * incomplete when a block is missing. start() resets the count and the filter but leaves old
 * samples in the blocks.
 */
#include "TakeAudio.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;
// The low-pass in front of the resampler: a sixth-order Butterworth at 7 kHz, below the 8 kHz that
// 16 kHz can hold; a voice's pitch and its first harmonics lie far below it.
constexpr double cutoffHz = 7000.0;
constexpr std::array<double, 3> butterworthQ{0.51763809, 0.70710678, 1.93185165};
// Stored samples span the audio path's whole range of -4 to +4.
constexpr double sampleScale = 8191.0;
} // namespace

double TakeAudio::Biquad::process(double x) noexcept
{
    const double y = b0 * x + z1;
    // Uses z2 as the previous sample left it, so this line must come before z2 is renewed.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

// Limiting cap by maxBlocks keeps n / blockSamples inside the table for any n below cap. The
// default 1800 s need 90 of the 256 blocks.
TakeAudio::TakeAudio(double capSeconds)
    : cap(std::min(static_cast<std::size_t>(std::max(0.0, capSeconds) * rate), maxBlocks * blockSamples))
{
}

TakeAudio::~TakeAudio()
{
    for (auto& block : blocks)
        delete block.load();
}

void TakeAudio::prepare(double inputRate) noexcept
{
    // At 48 kHz the step is 3; at 8 kHz it is 0.5, so two samples are stored per input sample and
    // no filter is needed.
    step = inputRate / rate;
    filtering = inputRate > rate;
    const double w0 = 2.0 * pi * cutoffHz / inputRate;
    for (size_t k = 0; k < filter.size(); ++k)
    {
        const double alpha = std::sin(w0) / (2.0 * butterworthQ[k]);
        const double cosine = std::cos(w0);
        const double a0 = 1.0 + alpha;
        Biquad& section = filter[k];
        section.b0 = (1.0 - cosine) / 2.0 / a0;
        section.b1 = (1.0 - cosine) / a0;
        section.b2 = section.b0;
        section.a1 = -2.0 * cosine / a0;
        section.a2 = (1.0 - alpha) / a0;
    }
    start();
}

void TakeAudio::start() noexcept
{
    for (auto& section : filter)
        section.z1 = section.z2 = 0.0;
    position = 1.0; // the first output sample falls on the first input sample
    previous = 0.0;
    incomplete.store(false, std::memory_order_relaxed);
    stored.store(0, std::memory_order_release);
}

double TakeAudio::lowPassed(float sample) noexcept
{
    double y = sample;
    if (filtering)
        for (auto& section : filter)
            y = section.process(y);
    return y;
}

void TakeAudio::store(double sample) noexcept
{
    const std::size_t n = stored.load(std::memory_order_relaxed);
    Block* block = n < cap ? blocks[n / blockSamples].load(std::memory_order_acquire) : nullptr;
    if (block == nullptr)
    {
        incomplete.store(true, std::memory_order_relaxed);
        return;
    }
    const double q = std::round(std::clamp(sample, -4.0, 4.0) * sampleScale);
    (*block)[n % blockSamples].store(static_cast<int16_t>(q), std::memory_order_relaxed);
    // Raised only after the sample is written, so a reader that acquires the count also sees the
    // samples below it.
    stored.store(n + 1, std::memory_order_release);
}

void TakeAudio::write(const float* samples, int numSamples) noexcept
{
    // Once a sample was dropped, later chunks are skipped until start() clears the flag, even if a
    // block has been supplied since.
    if (incomplete.load(std::memory_order_relaxed))
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        // A NaN or infinity would stay in the filter's state and spoil the samples after it, so it
        // becomes silence.
        const double current = lowPassed(std::isfinite(samples[i]) ? samples[i] : 0.0f);
        // position runs from previous (0) to current (1). With step 3 the first input is stored
        // and position becomes 4; each input takes off 1, so the fourth input finds it at 1 again
        // and is stored next.
        for (; position <= 1.0; position += step)
            store(previous + (current - previous) * position);
        position -= 1.0;
        previous = current;
    }
}

void TakeAudio::supplyBlocks()
{
    const std::size_t first = stored.load(std::memory_order_acquire) / blockSamples;
    for (std::size_t index = first; index < first + 2 && index < maxBlocks && index * blockSamples < cap;
         ++index)
    {
        if (blocks[index].load(std::memory_order_acquire) != nullptr)
            continue;
        auto block = std::make_unique<Block>();
        for (auto& sample : *block)
            sample.store(0, std::memory_order_relaxed);
        Block* expected = nullptr;
        // Two threads may try to fill the same slot: one exchange wins, and the loser's block is
        // freed by its unique_ptr.
        if (blocks[index].compare_exchange_strong(expected, block.get(), std::memory_order_acq_rel))
            block.release(); // the slot owns it now
    }
}

float TakeAudio::sampleAt(std::size_t i) const noexcept
{
    const Block* block = blocks[i / blockSamples].load(std::memory_order_acquire);
    return block == nullptr
               ? 0.0f
               : static_cast<float>((*block)[i % blockSamples].load(std::memory_order_relaxed) / sampleScale);
}

// count is held to cap, not to storedSamples(): past the current take the result is zero or what
// an earlier take left.
std::vector<float> TakeAudio::read(std::size_t count) const
{
    std::vector<float> samples(std::min(count, cap), 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = sampleAt(i);
    return samples;
}

TakeAudio::Stored::Stored(const TakeAudio& takeAudio, std::size_t count) noexcept
    : audio(takeAudio), length(std::min(count, takeAudio.cap))
{
}

void TakeAudio::Stored::read(std::size_t first, std::size_t count, float* out) const
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = audio.sampleAt(first + i);
}
} // namespace warblo
