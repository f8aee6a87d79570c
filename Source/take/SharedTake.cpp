/*
 * Copies a take out of the shared records without taking a lock. The reader first picks which
 * record currently counts as the take, then copies it slot by slot, and finally checks that no
 * sequence counter moved meanwhile; if one did, it starts again from the choice of record. The
 * slot loads and stores are relaxed, so they order nothing themselves: consistency rests on the
 * counters and the fence in the reader.
 */
#include "SharedTake.h"

#include <algorithm>
#include <thread>

namespace warblo
{
// A platform where one of these atomics falls back to a lock fails to build, since the audio
// thread could then wait on a reader.
static_assert(std::atomic<double>::is_always_lock_free, "take slots must be lock-free");
static_assert(std::atomic<float>::is_always_lock_free, "take slots must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "take slots must be lock-free");

bool sameNotes(const std::vector<TakeNote>& a, const std::vector<TakeNote>& b) noexcept
{
    // Passing both ends makes lists of different lengths unequal instead of reading past the
    // shorter one. Order counts, and the floating-point fields are compared exactly, without
    // tolerance.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TakeNote& x, const TakeNote& y)
                      {
                          return x.pitch == y.pitch && x.velocity == y.velocity &&
                                 x.startBeat == y.startBeat && x.lengthBeats == y.lengthBeats;
                      });
}

TakeNote AtomicNote::load() const noexcept
{
    // Loaded during a write, this can mix fields of two notes; the caller has to discard such a
    // copy.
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

TakeBend AtomicBend::load() const noexcept
{
    return {beat.load(std::memory_order_relaxed), value.load(std::memory_order_relaxed)};
}

void AtomicBend::store(const TakeBend& bend) noexcept
{
    beat.store(bend.beat, std::memory_order_relaxed);
    value.store(bend.value, std::memory_order_relaxed);
}

// The record a reader should copy: a restore not yet applied, else a refined reading of the current
// finished take not yet applied, else the published take. Each pending slot's sequence is returned
// (or -1) so that the reader can check it has not moved.
const SharedTake& TakeExchange::pendingSource(int32_t& r, int32_t& f) const noexcept
{
    r = restoreSlot.sequence.load(std::memory_order_acquire);
    // With 4 applied, a sequence of 6 is a pending restore, 5 is one still being written and is
    // passed over, and 4 is nothing new.
    if ((r & 1) == 0 && r != appliedRestoreSequence.load(std::memory_order_acquire))
    {
        f = -1;
        return restoreSlot;
    }
    r = -1;
    f = refined.sequence.load(std::memory_order_acquire);
    // A reading made for generation 7 is ignored once generation 8 is published, so old notes
    // cannot replace a newer take.
    const bool forThisTake = refined.generation.load(std::memory_order_relaxed) ==
                                 published.generation.load(std::memory_order_relaxed) &&
                             !published.recording.load(std::memory_order_relaxed);
    if ((f & 1) == 0 && f != appliedRefinedSequence.load(std::memory_order_acquire) && forThisTake)
        return refined;
    f = -1;
    return published;
}

TakeSnapshot TakeExchange::snapshot() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    TakeSnapshot result;

    for (;;)
    {
        int32_t r = -1;
        int32_t f = -1;
        const SharedTake& source = pendingSource(r, f);

        const int32_t q = source.sequence.load(std::memory_order_acquire);
        if ((q & 1) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        // The clamp keeps the indices inside the fixed arrays whatever count is loaded.
        const int count = std::clamp(source.count.load(relaxed), 0, maxTakeNotes);
        result.notes.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            result.notes[static_cast<size_t>(i)] = source.notes[static_cast<size_t>(i)].load();

        const int bendCount = std::clamp(source.bendCount.load(relaxed), 0, maxTakeBends);
        result.bends.resize(static_cast<size_t>(bendCount));
        for (int i = 0; i < bendCount; ++i)
            result.bends[static_cast<size_t>(i)] = source.bends[static_cast<size_t>(i)].load();
        result.bendRange = source.bendRange.load(relaxed);
        result.bendsFull = source.bendsFull.load(relaxed);

        result.tempo = source.tempo.load(relaxed);
        result.lengthBeats = source.lengthBeats.load(relaxed);
        result.positionBeats = source.positionBeats.load(relaxed);
        result.recording = source.recording.load(relaxed);
        result.playing = source.playing.load(relaxed);
        result.overflow = source.overflow.load(relaxed);
        result.generation = source.generation.load(relaxed);
        result.startBar = source.startBar.load(relaxed);
        // A pending restore ends any count-in when it is applied.
        result.countInBeats = r >= 0 ? 0 : published.countInBeats.load(relaxed);
        result.stopCause = static_cast<TakeStop>(published.stopCause.load(relaxed));

        // Keeps the relaxed loads above from moving past the checks below, which could otherwise
        // approve data from a later write.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (source.sequence.load(relaxed) != q)
            continue;
        // Catches a restore completed between the choice and the first load of q: r is 6 while q
        // is already 8, so the check on q alone would pass.
        if (r >= 0 && restoreSlot.sequence.load(relaxed) != r)
            continue;
        // The generation match was judged at sequence f, so a newer reading has to be judged
        // again.
        if (f >= 0 && refined.sequence.load(relaxed) != f)
            continue;
        return result;
    }
}
} // namespace warblo
