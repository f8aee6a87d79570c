/*
 * Keeps a short stack of replaced takes: keep() pushes a copy at the back, takeLatest() moves it
 * out again, and the oldest falls off the front. The mark counts what was kept and does not go
 * down when a take is removed, so a changed count tells a caller that another take was pushed
 * aside.
 */
#include "TakeHistory.h"

#include <algorithm>
#include <utility>

namespace warblo
{
namespace
{
// Compares exactly, without a tolerance. Takes that differ only in startBar, bendRange or
// bendsFull count as the same.
bool sameTake(const RestoredTake& a, const RestoredTake& b)
{
    const auto sameBend = [](const TakeBend& x, const TakeBend& y)
    { return x.beat == y.beat && x.value == y.value; };
    return a.lengthBeats == b.lengthBeats && a.tempo == b.tempo && a.overflow == b.overflow &&
           sameNotes(a.notes, b.notes) &&
           std::equal(a.bends.begin(), a.bends.end(), b.bends.begin(), b.bends.end(), sameBend);
}
} // namespace

bool TakeHistory::keep(const TakeSnapshot& take, TakeChange change)
{
    if (take.notes.empty() && !take.overflow)
        return false;

    // Copied before locking, so that the other threads don't wait while the notes and bends are
    // duplicated.
    auto kept = restorableTake(take);
    const std::lock_guard<std::mutex> lock(mutex);
    // The same take pushed aside again (two commands before the audio thread took the first) is kept once.
    if (!takes.empty() && sameTake(takes.back(), kept))
        return false;
    takes.push_back(std::move(kept));
    if (takes.size() > capacity)
        takes.pop_front();
    ++latest.kept;
    latest.change = change;
    return true;
}

bool TakeHistory::takeLatest(RestoredTake& previous)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (takes.empty())
        return false;
    previous = std::move(takes.back());
    takes.pop_back();
    return true;
}

bool TakeHistory::canUndo() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return !takes.empty();
}

TakeHistory::Mark TakeHistory::mark() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return latest;
}

// The snapshot's generation and recording flag are left behind.
RestoredTake restorableTake(const TakeSnapshot& take)
{
    RestoredTake result;
    result.notes = take.notes;
    result.lengthBeats = take.lengthBeats;
    result.tempo = take.tempo;
    result.overflow = take.overflow;
    result.startBar = take.startBar;
    result.bends = take.bends;
    result.bendRange = take.bendRange;
    result.bendsFull = take.bendsFull;
    return result;
}
} // namespace warblo
