#pragma once

#include "SharedTake.h"

#include <cmath>

/*  When a new snapshot of the take changes what the status card and the transport's summary show, so
    that the window repaints them: its flags, its note count, its length and tempo, the refining that
    follows a take and the count-in that precedes one.

    Threads: message thread only.
*/
namespace warblo::editor
{
inline bool takeLooksDifferent(const TakeSnapshot& shown, const TakeSnapshot& next)
{
    return next.recording != shown.recording || next.playing != shown.playing ||
           next.overflow != shown.overflow || next.notes.size() != shown.notes.size() ||
           std::abs(next.lengthBeats - shown.lengthBeats) > 0.04 || next.tempo != shown.tempo ||
           next.refining != shown.refining || next.countInBeats != shown.countInBeats;
}
} // namespace warblo::editor
