#pragma once

#include "FrameEvidence.h"

#include <vector>

namespace wbl::refine
{

// The most likely pitch path through the frames' candidates (pYIN's pitch HMM): pitch moves at
// most 2.5 semitones per frame, favouring small moves, and voicing switches rarely. Only the
// candidate states of each frame can emit, so the decoding visits those and one unvoiced state.
// Returns one fractional MIDI pitch per frame, -1 where the path is unvoiced. Pure function.
std::vector<float> smoothPitchTrack(const std::vector<FrameEvidence>& frames);

// Octave and twelfth errors: a short stretch of the track that sits a harmonic ratio (2, 3 or 4,
// either way) from the longer stretch it touches is that stretch's pitch heard through a weak
// consonant or a breathy onset, and takes its pitch. Edits `track` in place.
void foldHarmonicErrors(std::vector<float>& track);

} // namespace wbl::refine
