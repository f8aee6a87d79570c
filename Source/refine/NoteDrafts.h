#pragma once

#include "FrameEvidence.h"
#include "Median.h"
#include "NoteCues.h"
#include "NoteHmm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// The drafts of notes that `notesFromSpans` shapes step by step, the measures its steps share, and
// the steps, a file for each kind of cue: re-attacks (ReattackCues.cpp), glides (GlideCues.cpp),
// onsets and swells (OnsetCues.cpp). Internal to the offline note tracker; pure functions.
namespace wbl::refine
{
// A part of a note that a re-attack or a swell leaves keeps at least 60 ms.
constexpr int32_t minPart = 12;
// A note's own harmonics are heard over 20 ms where an onset is looked for.
constexpr int32_t onsetWindow = 320;
// An attack raises the spectrum's bins by this much on average (FrameEvidence::onsetDb); inside a
// held note, a chorus's beating or a vibrato mostly stays under it. A level dip counts as a
// re-attack only with an attack in or just after it.
constexpr float attackOnsetDb = 1.0f;
// Harmonics are measured over 64 ms where neighbouring notes must be told apart.
constexpr int32_t sieveWindow = 1024;
constexpr double twoPi = 2.0 * 3.14159265358979323846;
// Drafts this close touch: nothing but a frame's slack lies between them.
constexpr int32_t touchingFrames = 2;
// A pitch within a semitone beyond two others lies between them.
constexpr float glideMargin = 1.0f;

// The frequency of a fractional MIDI pitch, in Hz.
inline double hzOf(double pitch)
{
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

struct Range
{
    int32_t from, to; // frames, `to` exclusive
};

inline float medianPitch(const std::vector<float>& track, Range r)
{
    std::vector<float> values;
    for (int32_t t = r.from; t < r.to; ++t)
        if (track[static_cast<size_t>(t)] >= 0.0f)
            values.push_back(track[static_cast<size_t>(t)]);
    return values.empty() ? -1.0f : upperMedian(values);
}

// The greatest of a frame measure over frames [from, to), never less than `none` (what an empty
// stretch gives).
inline float greatestOf(const std::vector<FrameEvidence>& frames, int32_t from, int32_t to,
                        float FrameEvidence::*measure, float none = 0.0f)
{
    float greatest = none;
    for (int32_t t = std::max(0, from); t < to && t < static_cast<int32_t>(frames.size()); ++t)
        greatest = std::max(greatest, frames[static_cast<size_t>(t)].*measure);
    return greatest;
}

inline float peakLevel(const std::vector<FrameEvidence>& frames, int32_t from, int32_t to)
{
    return greatestOf(frames, from, to, &FrameEvidence::levelDb, -120.0f);
}

inline float strongestOnset(const std::vector<FrameEvidence>& frames, int32_t from, int32_t to)
{
    return greatestOf(frames, from, to, &FrameEvidence::onsetDb);
}

struct Draft
{
    Range range;
    float pitch;
    bool reattacked = false; // starts at a cue of its own: a consonant gap, a dip or an attack
    bool swelled = false;    // starts where its own harmonics climbed out of the previous note's
};

inline bool touches(const Draft& before, const Draft& after)
{
    return after.range.from - before.range.to <= touchingFrames;
}

// Whether a pitch lies between two others, or within `glideMargin` beyond them.
inline bool between(float pitch, float a, float b)
{
    return pitch >= std::min(a, b) - glideMargin && pitch <= std::max(a, b) + glideMargin;
}

// The Hann window of a harmonic measure `Window` samples long.
template <int32_t Window> const std::array<double, Window>& hannTaper()
{
    static const auto taper = []
    {
        std::array<double, Window> w{};
        for (int32_t i = 0; i < Window; ++i)
            w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(twoPi * i / Window);
        return w;
    }();
    return taper;
}

// Goertzel filters at the first harmonics of `f0`, run side by side in one pass over `window`
// samples around a frame, each sample weighted by `taper` when there is one. `use` (`count` long,
// like `energies`, at most `maxHarmonics`) picks the harmonics; those from 0.45 of the rate up are
// left out. Each one's energy is added to `energies`; nothing is added where the window leaves
// the piece.
constexpr size_t maxHarmonics = 12;
void addHarmonicEnergies(const PieceSignal& signal, int32_t frame, double f0, int32_t window,
                         const double* taper, const bool* use, double* energies, size_t count);

// Re-attacks: where one sung or played note becomes two, and where the second begins.
std::vector<Draft> splitAtGaps(const NoteSpan& span, const std::vector<float>& track,
                               const std::vector<FrameEvidence>& frames, const CueSettings& s);
int32_t consonantStart(const std::vector<FrameEvidence>& frames, const std::vector<float>& track,
                       int32_t lowest, int32_t t);
std::vector<Draft> splitAtDips(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                               const std::vector<float>& track);
std::vector<Draft> splitAtTonguedDips(const std::vector<Draft>& drafts,
                                      const std::vector<FrameEvidence>& frames,
                                      const std::vector<float>& track, const PieceSignal& signal);
std::vector<Draft> splitAtAttacks(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                                  const std::vector<float>& track);
std::vector<Draft> splitAtShapeTurns(const std::vector<Draft>& drafts,
                                     const std::vector<FrameEvidence>& frames,
                                     const std::vector<float>& track);
void nameByOwnTrack(std::vector<Draft>& drafts, const std::vector<float>& track);

// Glides: the short notes a glide or a scoop leaves, given to the note it arrives at.
std::vector<Draft> absorbGlides(const std::vector<Draft>& drafts, const std::vector<float>& track,
                                const std::vector<FrameEvidence>& frames);
void startWhereVoiceLeftBeforeConsonants(std::vector<Draft>& drafts, const std::vector<float>& track,
                                         const std::vector<FrameEvidence>& frames);

// Onsets: where a new pitch first shows, and where a slow swell begins.
void extendOverCandidates(std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames);
void findSwells(std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                const PieceSignal& signal);
void refineOnsets(std::vector<Draft>& drafts, const PieceSignal& signal);

} // namespace wbl::refine
