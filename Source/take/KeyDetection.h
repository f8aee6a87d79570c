#pragma once

#include "SharedTake.h"

#include <array>
#include <string>
#include <vector>

/*  The key a take was sung in, estimated from its notes: how long each pitch class sounds (its
    duration-weighted profile), correlated with the major and minor key profiles of Albrecht and
    Shanahan (2013) in all twelve keys. Only keys whose scales hold the take (nearly) best compete,
    since a key that would snap sung notes away is not the one sung in; the best-fitting of them
    wins. Too few notes, or a take that no scale holds (a chromatic run), give no key.

    Threads: pure functions of their arguments, for any thread except the audio thread (they
    allocate nothing, but are not meant for it).
*/
namespace warblo
{
/** Pitch-class names as the Key menu writes them, C = 0. */
constexpr std::array<const char*, 12> pitchClassNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};

struct DetectedKey
{
    bool found = false;
    int tonic = 0;      // pitch class of the key's first degree, 0 (C) to 11 (B)
    bool minor = false; // natural minor (the "Minor" scale); major otherwise
    double fit = 0.0;   // correlation of the take's profile with the key's, -1 to 1
};

/** Notes a take needs before its key is told. */
constexpr int fewestNotesForKey = 5;

/** The key the notes were sung in, or none (found false). */
DetectedKey detectKey(const std::vector<TakeNote>& notes);

/** "D major" or "B minor"; empty when no key was found. */
std::string keyText(const DetectedKey& key);
} // namespace warblo
