#pragma once

#include "FrameEvidence.h"

#include <cstdint>
#include <vector>

namespace wbl::refine
{

// A stretch of frames that the note model assigns to one note.
struct NoteSpan
{
    int32_t startFrame = 0;
    int32_t endFrame = 0; // exclusive
    float gridPitch = 0.0f;
};

struct NoteModelSettings
{
    double changeProbability = 1.0e-3; // per frame, a stable note gives way to another without a gap
    double pitchedWhenVoiced = 0.8;    // how strongly a voiced frame argues for a note
    double pitchedWhenUnvoiced = 0.2;
    double stableSigma = 0.8; // semitones
    double attackSigma = 5.0;
};

// The note HMM (after Mauch et al. 2015): per pitch on a grid of thirds of a semitone an attack, a
// stable and a silent state; notes are entered through their attack, leave through silence or, at
// a small cost, straight into another note's attack, with intervals of moderate size preferred.
// Viterbi over all frames of a piece. Pure function; its memory grows with the frame count.
std::vector<NoteSpan> decodeNotes(const std::vector<float>& pitchTrack, const NoteModelSettings& settings);

} // namespace wbl::refine
