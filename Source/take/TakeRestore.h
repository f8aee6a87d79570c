#pragma once

#include "SharedTake.h"

#include <vector>

/*  The rules a take read from a saved state follows before the audio thread sees it, and the hand-over
    into the restore slot.

    Threads: the host's state thread only (it allocates); storeRestoredTake writes the slot while the
    caller holds the slot's sequence odd.
*/
namespace warblo
{
/** A take as read from a saved state, before it is handed over. */
struct RestoredTake
{
    std::vector<TakeNote> notes;
    double lengthBeats = 0.0;
    double tempo = 120.0;
    bool overflow = false;
    int32_t startBar = 0;
    std::vector<TakeBend> bends; // in time order, at most maxTakeBends
    int32_t bendRange = 0;
    bool bendsFull = false;
    // A take read from a recording brought in: the imported audio it was read from (0: none).
    std::size_t importedSamples = 0;
    uint32_t importedEpoch = 0;
};

/** Playback sends a note-on per note and a note-off at its end; two notes of one pitch that overlap
    would sound twice and cut each other off. Sorts by start and lets each note end where the next of
    its pitch starts; two that start together become one, as long as the longer. */
void makePlayable(std::vector<TakeNote>& notes);

/** Writes the take into `slot`, stopped and at its start. */
void storeRestoredTake(SharedTake& slot, const RestoredTake& take) noexcept;
} // namespace warblo
