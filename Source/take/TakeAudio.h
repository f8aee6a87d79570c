#pragma once

#include "TakeSamples.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/*  The sung audio of the take being recorded, kept for the offline pass that refines the take when
    recording stops. The analysed input is low-passed and resampled to 16 kHz as it arrives, and
    stored as 16-bit samples in blocks of 20 seconds, about 1.9 MB per minute, up to a cap; past the
    cap the rest of the take is not kept.

    Memory follows the longest take: blocks are allocated outside the audio thread, ahead of need
    (supplyBlocks), and kept for the next take until the instance is deleted.

    Threads: the audio thread owns the filter and the write position (prepare, start, write, clear);
    supplyBlocks runs on the message thread, the refining thread or a caller feeding blocks faster
    than real time; read and Stored copy samples out on the refining thread. Samples are relaxed
    atomics, so a read that races a new take reads stale values rather than undefined ones; the
    reader checks the take's generation afterwards and discards them.
*/
namespace warblo
{
class TakeAudio
{
public:
    static constexpr double rate = 16000.0;
    static constexpr std::size_t blockSamples = 20 * 16000;
    static constexpr double defaultCapSeconds = 30.0 * 60.0;

    explicit TakeAudio(double capSeconds = defaultCapSeconds);
    ~TakeAudio();

    //==============================================================================
    // Audio thread
    /** Sets the filter and the resampling step for an input rate. */
    void prepare(double inputRate) noexcept;
    /** A new take: the stored audio starts again from nothing. */
    void start() noexcept;
    /** Appends a chunk of the analysed input. Samples past the cap, or past the blocks supplied so
        far, are not kept. */
    void write(const float* samples, int numSamples) noexcept;

    //==============================================================================
    // Any thread
    /** How many 16 kHz samples the current take holds. */
    std::size_t storedSamples() const noexcept { return stored.load(std::memory_order_acquire); }
    /** True when the take ran past the cap or past the blocks supplied. */
    bool isIncomplete() const noexcept { return incomplete.load(std::memory_order_relaxed); }
    std::size_t capSamples() const noexcept { return cap; }

    /** Makes sure the block being written and the next one exist (message or refining thread). */
    void supplyBlocks();
    /** The first `count` stored samples as floats (refining thread). */
    std::vector<float> read(std::size_t count) const;

    /** The first `count` stored samples as the offline tracker reads them, range by range, without
        a float copy of the whole take (refining thread; the TakeAudio must outlive it). */
    class Stored final : public wbl::TakeSamples
    {
    public:
        Stored(const TakeAudio& audio, std::size_t count) noexcept;
        std::size_t size() const noexcept override { return length; }
        double sampleRate() const noexcept override { return rate; }
        void read(std::size_t first, std::size_t count, float* out) const override;

    private:
        const TakeAudio& audio;
        std::size_t length;
    };
    Stored storedAudio(std::size_t count) const noexcept { return Stored(*this, count); }

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
        double process(double x) noexcept;
    };
    using Block = std::array<std::atomic<int16_t>, blockSamples>;

    float sampleAt(std::size_t index) const noexcept;
    double lowPassed(float sample) noexcept;
    void store(double sample) noexcept;

    static constexpr std::size_t maxBlocks = 256;
    std::array<std::atomic<Block*>, maxBlocks> blocks{};
    std::size_t cap;
    std::atomic<std::size_t> stored{0};
    std::atomic<bool> incomplete{false};

    // Resampling state (audio thread only): a linear interpolation between the last two filtered
    // input samples, stepping `step` input samples per output sample.
    std::array<Biquad, 3> filter{};
    bool filtering = true;
    double step = 3.0;
    double position = 0.0; // of the next output sample, in input samples after `previous`
    double previous = 0.0;
};
} // namespace warblo
