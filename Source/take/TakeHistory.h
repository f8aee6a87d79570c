#pragma once

#include "SharedTake.h"
#include "TakeRestore.h"

#include <cstdint>
#include <deque>
#include <mutex>

/*  The takes that replacements pushed aside, latest last, so that the user can bring one back. Every
    way of replacing a take (Record, New take, a finished refinement, a restored state, and any later
    kind) calls keep() with the take as it was just before; undo takes the latest one back and hands it
    to the audio thread the way a restore travels. Takes without notes are not kept: there is nothing to
    lose in them.

    Threads: any thread except the audio thread (the message thread, the host's state thread and the
    refining thread keep takes; the message thread takes them back). Everything is under one mutex and
    may allocate; the audio thread never touches it.
*/
namespace warblo
{
/** What pushed a take aside. */
enum class TakeChange
{
    recorded, // Record (or Space) started a new take
    cleared,  // New take
    refined,  // the finished take's refined reading replaced its live notes
    restored, // the host restored a saved state
    imported, // a recording was read into a take
    reread    // the take was read again from its audio
};

class TakeHistory
{
public:
    /** How many takes replacements have kept so far, and what pushed the latest aside. */
    struct Mark
    {
        uint32_t kept = 0;
        TakeChange change = TakeChange::recorded;
    };

    static constexpr size_t capacity = 8;

    /** Keeps `take`, pushed aside by `change`; the oldest goes past `capacity`. A take without notes
        (and not full) is not kept. Returns whether it was. */
    bool keep(const TakeSnapshot& take, TakeChange change);

    /** Removes the latest kept take into `previous`; false when none is kept. */
    bool takeLatest(RestoredTake& previous);

    bool canUndo() const;
    Mark mark() const;

private:
    mutable std::mutex mutex;
    std::deque<RestoredTake> takes;
    Mark latest;
};

/** A snapshot of a take in the form a restore hands over: stopped, at its start. */
RestoredTake restorableTake(const TakeSnapshot& take);
} // namespace warblo
