#pragma once

#include "SharedTake.h"
#include "TakeRestore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/*  The processor's part of the host state blob: the take as a "Take" child of the "WarbloState" tree,
    and what a restored tree keeps of its parameters and of children this version does not know.

    Threads: the host's state threads (getStateInformation / setStateInformation); everything here
    allocates, so never the audio thread.
*/
namespace warblo
{
// Other names a blob carries (properties and node types Warblo does not use) are kept only up to this
// many, so that the cost of holding them and saving them again stays bounded by a small constant.
constexpr int maxOtherStateNames = 256;

/** The names Warblo reads or writes in its state. */
const std::vector<juce::Identifier>& stateNames();

/** The take as the state stores it. */
juce::ValueTree takeToTree(const TakeSnapshot& take);

/** The take a "Take" tree holds: notes with a missing or out-of-range field are left out, the rest
    are kept up to maxTakeNotes (past it the take reads as overflowed). */
RestoredTake readTake(const juce::ValueTree& take);

/** What the parameter tree keeps of a restored root: its properties, one tree per parameter (the
    last, which the parameter tree would connect) holding a usable value, and a bounded number of
    other children. The take is read on its own and never kept. Parameters the blob predates are
    added at their defaults. */
juce::ValueTree keptState(const juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters);
} // namespace warblo
