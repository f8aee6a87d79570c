#pragma once

#include "TranscribePass.h"
#include "WarbloProcessor.h"

#include <juce_core/juce_core.h>

#include <vector>

/*  Inputs longer than one take: where the second pass cuts the input into takes (planSplits, from
    the first pass's live notes), and how the takes it recorded become one result (join): their
    notes in one list and their MIDI exports in one track, each take shifted by the time at which it
    started. One take is passed on exactly as the processor exported it.

    Threads: pure functions of their arguments; the caller's thread.
*/
namespace warblo::detail
{

// Where a long input is cut into takes: before the note-on that would overfill the current take, at
// the latest rest in it where a whole block is silent and the voice stays silent a while longer (so
// that the next note's start, which latency compensation may move earlier, still falls in the next
// take). Each entry is a block left out between two takes; the next take starts after it. Without
// such a rest the cut falls just before the note-on.
std::vector<juce::int64> planSplits(const std::vector<LiveEvent>& live, double sampleRate);

struct JoinedTake
{
    std::vector<WarbloProcessor::Note> notes;
    double lengthBeats = 0.0;
    double tempo = 120.0;
    bool overflow = false;
    juce::MemoryBlock midi;
};

JoinedTake join(const std::vector<RecordedTake>& takes, double sampleRate);

} // namespace warblo::detail
