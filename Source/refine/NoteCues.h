#pragma once

#include "FrameEvidence.h"
#include "NoteHmm.h"
#include "RefineTypes.h"

#include <cstdint>
#include <vector>

namespace wbl::refine
{

// Turns the note model's spans into notes: splits where the voice re-attacks (a consonant gap, a
// dip of level between two loud parts with an attack after it, an attack after a decay, a steady
// tone's dip that restarts its waveform without hiss: a re-tongued wind note, or a voiced
// consonant that turns the spectrum's envelope away and back while the level hardly dips), names
// each note by the median of its pitch track (raised to the harmonic that carries it when the
// fundamental is missing), gives the short notes a glide or a scoop leaves to the note it arrives
// at (starting at the consonant inside the glide, else where the voice leaves the previous pitch;
// a glide into a stop's silent closure stays with the note it leaves), moves onsets back to where
// the new pitch first shows, drops notes too short to be sung or that never reach the threshold,
// and reads the onset level for the velocity. Pitches are left fractional here; snapping to the
// key happens later. Pure function.
struct PieceNotes
{
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    float pitch = 0.0f; // median of the track over the note
    float onsetLevelDb = 0.0f;
};

struct CueSettings
{
    float thresholdDb = -40.0f;
    double releaseSeconds = 0.08;
    double minimumSeconds = 0.05;
};

// The piece's high-passed 16 kHz audio and the index in it of frame 0's centre.
struct PieceSignal
{
    const std::vector<float>* audio = nullptr;
    int64_t firstCentre = 0;
};

std::vector<PieceNotes> notesFromSpans(const std::vector<NoteSpan>& spans, const std::vector<float>& track,
                                       const std::vector<FrameEvidence>& frames, const PieceSignal& signal,
                                       int64_t firstFrame, const CueSettings& settings);

} // namespace wbl::refine
