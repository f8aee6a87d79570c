#include "SharedTake.h"

#include <algorithm>
#include <thread>

namespace warblo
{
static_assert(std::atomic<double>::is_always_lock_free, "take slots must be lock-free");
static_assert(std::atomic<float>::is_always_lock_free, "take slots must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "take slots must be lock-free");

TakeNote AtomicNote::load() const noexcept
{
    TakeNote note;
    note.pitch = pitch.load(std::memory_order_relaxed);
    note.velocity = velocity.load(std::memory_order_relaxed);
    note.startBeat = startBeat.load(std::memory_order_relaxed);
    note.lengthBeats = lengthBeats.load(std::memory_order_relaxed);
    return note;
}

void AtomicNote::store(const TakeNote& note) noexcept
{
    pitch.store(note.pitch, std::memory_order_relaxed);
    velocity.store(note.velocity, std::memory_order_relaxed);
    startBeat.store(note.startBeat, std::memory_order_relaxed);
    lengthBeats.store(note.lengthBeats, std::memory_order_relaxed);
}

TakeSnapshot TakeExchange::snapshot() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    TakeSnapshot result;

    for (;;)
    {
        const int32_t r = restoreSlot.sequence.load(std::memory_order_acquire);
        const bool fromRestore = (r & 1) == 0 && r != appliedRestoreSequence.load(std::memory_order_acquire);
        const SharedTake& source = fromRestore ? restoreSlot : published;

        const int32_t q = source.sequence.load(std::memory_order_acquire);
        if ((q & 1) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        const int count = std::clamp(source.count.load(relaxed), 0, maxTakeNotes);
        result.notes.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            result.notes[static_cast<size_t>(i)] = source.notes[static_cast<size_t>(i)].load();

        result.tempo = source.tempo.load(relaxed);
        result.lengthBeats = source.lengthBeats.load(relaxed);
        result.positionBeats = source.positionBeats.load(relaxed);
        result.recording = source.recording.load(relaxed);
        result.playing = source.playing.load(relaxed);
        result.overflow = source.overflow.load(relaxed);

        std::atomic_thread_fence(std::memory_order_acquire);
        if (source.sequence.load(relaxed) != q)
            continue;
        if (fromRestore && restoreSlot.sequence.load(relaxed) != r)
            continue;
        return result;
    }
}
} // namespace warblo
