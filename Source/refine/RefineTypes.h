#pragma once

#include <cstddef>
#include <cstdint>

// Records of the offline note tracker: what shapes a refined take, and what it yields. Plain values
// without thread affinity: whoever holds one owns it.
namespace wbl
{

// The settings that shape notes, with the live tracker's meanings and defaults.
struct RefineSettings
{
    float thresholdDb = -40.0f; // frames quieter than this are silent
    float confidence = 0.75f;   // how clean a period must be to count as voiced evidence
    float smoothingMs = 15.0f;  // notes shorter than this (and than the tracker's floor) are dropped
    float releaseMs = 80.0f;    // same-pitch dropouts shorter than this do not end a note
    float stability = 65.0f;    // 0..100: how reluctantly the tracker changes note within a phrase
    int32_t key = 0;            // tonic pitch class, 0 = C
    int32_t scale = 0;          // 0 chromatic, 1 major, 2 natural minor
};

struct RefinedNote
{
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    int pitch = 60;
    float velocity = 0.0f; // 0..1, the live velocity rule divided by 127
};

// One frame of the smoothed pitch track.
struct PitchFrame
{
    double seconds = 0.0;
    float pitch = -1.0f; // fractional MIDI note, -1 when unvoiced
};

} // namespace wbl
