/*
 * Builds a restorable take from a reading in seconds, joined to the live take at the beat where
 * the stored audio ends. Before that beat the notes and bends come from the reading, from it
 * onward from the live take. addNotes() must run before addBends(), which walks the finished note
 * list and centres the bend around each note it covers.
 */
#include "TakeReading.h"

#include "OfflineNoteTracker.h"
#include "TakeAudio.h"
#include "VoiceBend.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{
// With firstBeat 2, 160000 samples are 10 s, which is 20 beats at tempo 120, so the audio ends at
// beat 22.
double audioEndBeat(const TakeSnapshot& live, const ReadingPlace& place)
{
    return place.firstBeat + static_cast<double>(place.audioSamples) / TakeAudio::rate * (live.tempo / 60.0);
}

void addNotes(RestoredTake& take, const std::vector<wbl::RefinedNote>& notes, const TakeSnapshot& live,
              const ReadingPlace& place)
{
    const double beatsPerSecond = live.tempo / 60.0;
    for (const auto& note : notes)
    {
        const double start = std::max(0.0, place.firstBeat + note.startSeconds * beatsPerSecond);
        // Measured from the clamped start, so a note reaching back before beat 0 loses that part
        // but keeps its end. One that lies wholly before 0 gets no positive length and is left
        // out.
        const double length = place.firstBeat + note.endSeconds * beatsPerSecond - start;
        if (length > 0.0 && note.velocity > 0.0f && start < maxTakeBeats)
            take.notes.push_back({note.pitch, std::min(note.velocity, 1.0f), start, length});
    }
    const double endBeat = audioEndBeat(live, place);
    for (const auto& note : live.notes)
        if (note.startBeat >= endBeat)
            take.notes.push_back(note);

    makePlayable(take.notes);
    if (take.notes.size() > static_cast<std::size_t>(maxTakeNotes))
    {
        take.notes.resize(static_cast<std::size_t>(maxTakeNotes));
        take.overflow = true;
    }
    for (const auto& note : take.notes)
        take.lengthBeats = std::max(take.lengthBeats, note.startBeat + note.lengthBeats);
}

// Each refined note bends along the refined pitch track relative to itself, centred at its start and
// after its end; past the stored audio the live bends stay when they were recorded at the same range.
void addBends(RestoredTake& take, const std::vector<wbl::PitchFrame>& track, const TakeSnapshot& live,
              const ReadingPlace& place)
{
    if (place.bendRange <= 0)
        return;
    take.bendRange = place.bendRange;
    const double secondsPerBeat = 60.0 / live.tempo;
    const double endBeat = audioEndBeat(live, place);
    // Skips a value equal to the last one, and never steps back in time: a bend earlier than the
    // last is placed at the last one's beat.
    const auto add = [&take](double beat, int32_t value)
    {
        if (!take.bends.empty() && take.bends.back().value == value)
            return;
        if (take.bends.size() >= static_cast<std::size_t>(maxTakeBends))
        {
            take.bendsFull = true;
            return;
        }
        take.bends.push_back({std::max(beat, take.bends.empty() ? 0.0 : take.bends.back().beat), value});
    };

    for (const auto& note : take.notes)
    {
        // Relies on notes in ascending order; from here on the live bends take over.
        if (note.startBeat >= endBeat)
            break;
        add(note.startBeat, VoiceBend::centre);
        const double noteEnd = note.startBeat + note.lengthBeats;
        // The pitch track starts where the take's recording started.
        const auto first = static_cast<std::size_t>(
            std::max(0.0, std::floor((note.startBeat - place.firstBeat) * secondsPerBeat /
                                     wbl::OfflineNoteTracker::frameSeconds) +
                              1.0));
        for (std::size_t f = first; f < track.size(); ++f)
        {
            const double beat = place.firstBeat + track[f].seconds / secondsPerBeat;
            if (beat >= noteEnd)
                break;
            // A frame with negative pitch adds nothing, so the bend before it holds.
            if (track[f].pitch >= 0.0f)
                add(beat, VoiceBend::valueFor(track[f].pitch - note.pitch, place.bendRange));
        }
        add(noteEnd, VoiceBend::centre);
    }
    // A bend value depends on its range: half a bend is 1 semitone at range 2 but 6 at range 12,
    // so live values can't be mixed in at another range.
    const bool liveBendsFit = live.bendRange == place.bendRange;
    for (const auto& bend : live.bends)
        if (liveBendsFit && bend.beat >= endBeat)
            add(bend.beat, bend.value);
    // The live take's full mark matters only if its bends reached past the audio and so are part
    // of this result.
    take.bendsFull = take.bendsFull || (liveBendsFit && live.bendsFull && !live.bends.empty() &&
                                        live.bends.back().beat >= endBeat);
    if (take.bends.empty())
        take.bendRange = 0;
}
} // namespace

RestoredTake takeFromReading(const std::vector<wbl::RefinedNote>& notes,
                             const std::vector<wbl::PitchFrame>& track, const TakeSnapshot& live,
                             const ReadingPlace& place)
{
    RestoredTake take;
    take.tempo = live.tempo;
    take.overflow = live.overflow;
    take.lengthBeats = live.lengthBeats;
    take.startBar = live.startBar;
    addNotes(take, notes, live, place);
    addBends(take, track, live, place);
    return take;
}
} // namespace warblo
