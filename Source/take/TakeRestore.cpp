#include "TakeRestore.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace warblo
{
namespace
{
// Two restored notes of one pitch that start closer than this (one tick of the exported file) are
// merged into one; a note cut short by the next one of its pitch is never shorter.
constexpr double minRestoredLengthBeats = 1.0 / 960.0;

// The largest length that keeps start + length at or before end (the sum rounds).
double lengthUpTo(double start, double end)
{
    double length = end - start;
    while (length > 0.0 && start + length > end)
        length = std::nextafter(length, 0.0);
    return length;
}
} // namespace

void makePlayable(std::vector<TakeNote>& notes)
{
    std::stable_sort(notes.begin(), notes.end(),
                     [](const TakeNote& a, const TakeNote& b) { return a.startBeat < b.startBeat; });
    std::array<int, 128> lastOfPitch;
    lastOfPitch.fill(-1);
    size_t kept = 0;
    for (const TakeNote note : notes)
    {
        int& last = lastOfPitch[static_cast<size_t>(note.pitch)];
        if (last >= 0)
        {
            TakeNote& earlier = notes[static_cast<size_t>(last)];
            const double earlierEnd = earlier.startBeat + earlier.lengthBeats;
            if (earlierEnd > note.startBeat)
            {
                if (note.startBeat - earlier.startBeat < minRestoredLengthBeats)
                {
                    const double end = std::max(earlierEnd, note.startBeat + note.lengthBeats);
                    earlier.lengthBeats = lengthUpTo(earlier.startBeat, end);
                    continue;
                }
                earlier.lengthBeats = lengthUpTo(earlier.startBeat, note.startBeat);
            }
        }
        notes[kept] = note;
        last = static_cast<int>(kept++);
    }
    notes.resize(kept);
}

void storeRestoredTake(SharedTake& slot, const RestoredTake& take) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    for (size_t i = 0; i < take.notes.size(); ++i)
        slot.notes[i].store(take.notes[i]);
    slot.count.store(static_cast<int32_t>(take.notes.size()), relaxed);
    const size_t bendCount = std::min(take.bends.size(), static_cast<size_t>(maxTakeBends));
    for (size_t i = 0; i < bendCount; ++i)
        slot.bends[i].store(take.bends[i]);
    slot.bendCount.store(static_cast<int32_t>(bendCount), relaxed);
    slot.bendRange.store(bendCount > 0 ? take.bendRange : 0, relaxed);
    slot.bendsFull.store(take.bendsFull, relaxed);
    slot.lengthBeats.store(take.lengthBeats, relaxed);
    slot.tempo.store(take.tempo, relaxed);
    slot.overflow.store(take.overflow, relaxed);
    slot.startBar.store(take.startBar, relaxed);
    slot.importedSamples.store(take.importedSamples, relaxed);
    slot.importedEpoch.store(take.importedEpoch, relaxed);
    slot.positionBeats.store(0.0, relaxed);
    slot.recording.store(false, relaxed);
    slot.playing.store(false, relaxed);
}
} // namespace warblo
