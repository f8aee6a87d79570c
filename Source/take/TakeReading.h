#pragma once

#include "RefineTypes.h"
#include "SharedTake.h"
#include "TakeRestore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/*  A take read from its stored audio: the offline tracker's notes and pitch track, placed in beats at
    the take's tempo. The same rules serve a take refined when it stops, one re-read after a setting
    changed, and a recording brought in from a file.

    Threads: whichever thread read the audio (it allocates); nothing here is shared.
*/
namespace warblo
{
/** Where a reading of stored audio sits in its take. */
struct ReadingPlace
{
    double firstBeat = 0.0;       // the take's beat at the first stored sample
    std::size_t audioSamples = 0; // stored samples read, at TakeAudio::rate
    int32_t bendRange = 0;        // semitones of a full bend for the refined bends; 0: none
};

/** The notes (and, with a bend range, the bends) of a reading in beats at `live`'s tempo. Past the
    end of the stored audio the live take's notes and bends stay; the rest of `live` (tempo, bar,
    length, overflow) carries over. */
RestoredTake takeFromReading(const std::vector<wbl::RefinedNote>& notes,
                             const std::vector<wbl::PitchFrame>& track, const TakeSnapshot& live,
                             const ReadingPlace& place);
} // namespace warblo
