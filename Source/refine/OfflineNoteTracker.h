#pragma once

#include "RefineTypes.h"
#include "TakeSamples.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace wbl
{

// Re-reads a finished take as a whole and writes down its notes: pYIN pitch candidates, a pitch
// HMM, a note HMM decoded over each stretch of the take, then cues the models cannot see (a level
// dip that re-attacks the same pitch, a consonant gap, a too-short note). Audio of any rate is
// converted to 16 kHz piece by piece; pieces end in long silences, so memory follows the longest
// piece rather than the take.
//
// Threads: one instance belongs to one thread at a time (the caller's background thread); it
// keeps the pitch track of its latest `analyse`. `cancel` may be set from any thread; it is
// polled before each piece (at most 20 s of audio) and once more at the end.
class OfflineNoteTracker
{
public:
    // Notes in time order, never overlapping; empty when `cancel` became true.
    std::vector<RefinedNote> analyse(const float* mono, size_t numSamples, double sampleRate,
                                     const RefineSettings& settings,
                                     const std::atomic<bool>* cancel = nullptr);
    // The same reading of a take read range by range: at 16 kHz it is never copied whole.
    std::vector<RefinedNote> analyse(const TakeSamples& samples, const RefineSettings& settings,
                                     const std::atomic<bool>* cancel = nullptr);

    // One frame every 5 ms from time 0 of the latest analysed take: the smoothed pitch, -1 where
    // unvoiced. Empty after a cancelled analysis.
    const std::vector<PitchFrame>& pitchTrack() const noexcept { return track; }

    static constexpr double frameSeconds = 0.005;

private:
    // Writes the 16 kHz samples [first, first + count) of the take; outside it they are silence.
    using PieceRenderer = std::function<void(int64_t first, size_t count, float* out)>;

    std::vector<RefinedNote> analysePieces(const TakeSamples& samples, const PieceRenderer& render,
                                           const RefineSettings& settings, const std::atomic<bool>* cancel);

    std::vector<PitchFrame> track;
};

} // namespace wbl
